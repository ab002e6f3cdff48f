#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/common/result.hpp"

namespace quillo::shell {

class Shell;

// Builds the desktop integration for the session (shortcuts, focus, keystrokes,
// capture, tray, prompt window), registers its commands and runs its
// start-up steps in order: shortcuts, tray, prompt window. Main thread.
// The shell keeps what it built (Shell::keep_desktop).
Status start_desktop(Shell& shell);

// `quillo --open-prompt [--prompt ID]`, forwarded to this instance: the
// open flow a press of that shortcut runs. Ignored before start_desktop.
// Main thread.
void open_prompt_from_command(Shell& shell, std::optional<std::string> prompt_id);

// Hands text we put on the clipboard to the clipboard manager, if one runs,
// so it outlives the process. Main thread, just before exit.
void hand_over_clipboard();

}  // namespace quillo::shell
