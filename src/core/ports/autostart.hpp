#pragma once
// Launch at login for the current user.

#include <memory>

#include "core/common/result.hpp"

namespace quillo::ports {

// Methods touch only small files and may run on any thread.
class Autostart {
 public:
  virtual ~Autostart() = default;
  // Starts this executable at the next login; enabling twice is harmless and
  // points the entry at the executable that is running now.
  virtual Status enable() = 0;
  // Disabling when not enabled succeeds.
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

// The desktop's own mechanism (an XDG autostart entry on Linux) for the
// running executable.
std::unique_ptr<Autostart> make_system_autostart();

}  // namespace quillo::ports
