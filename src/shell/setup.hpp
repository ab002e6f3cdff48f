#pragma once
#include "core/common/result.hpp"
#include "core/prompt_window/host.hpp"
#include "shell/web_window.hpp"

namespace quillo::shell {

class Shell;

WindowConfig main_window_config();
// The prompt window's web window: page and fixed size. The host applies the
// floating style and the placement.
WindowConfig prompt_window_config(const PromptWindowSettings& settings);

// Runs once on the main thread, right after the main window exists. An error
// ends start-up.
Status run_setup_hook(Shell& shell);

}  // namespace quillo::shell
