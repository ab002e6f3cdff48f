#pragma once
// Monitors and the pointer as GDK reports them.

#include <vector>

#include "core/ports/screens.hpp"

namespace quillo::linux_desktop {

// GdkMonitor geometry and work area, in GDK's application pixels (the units
// gtk_window_move takes), and the seat's pointer.
class GdkScreens final : public ports::Screens {
 public:
  Result<std::vector<ports::Monitor>> monitors() override;
  Result<ports::Point> pointer() override;
};

}  // namespace quillo::linux_desktop
