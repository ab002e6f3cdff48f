#pragma once
#include "core/common/result.hpp"
#include "shell/web_window.hpp"

namespace quillo::shell {

class Shell;

WindowConfig main_window_config();

// Runs once on the main thread, right after the main window exists. An error
// ends start-up.
Status run_setup_hook(Shell& shell);

}  // namespace quillo::shell
