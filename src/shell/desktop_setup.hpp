#pragma once
#include <memory>

#include "core/common/result.hpp"

namespace quillo::shell {

class Shell;

// Builds the desktop integration on X11 (shortcuts, focus, keystrokes,
// capture, tray, prompt window), registers its commands and runs its
// start-up steps in order: shortcuts, tray, prompt window. Main thread.
Status start_desktop(Shell& shell);

}  // namespace quillo::shell
