#pragma once
// The desktop integration assembled: the shell builds the services bundle
// once at start-up, registers the features' commands and runs their
// start-up steps. Only the shell (and tests standing in for it) include
// this; the features include services.hpp.

#include <memory>
#include <string>

#include "core/app/commands.hpp"
#include "core/common/result.hpp"
#include "core/desktop/services.hpp"

namespace quillo {

// Makes the bundle with its shared state: a fresh pending-payload slot,
// capture lane, app state, shortcut state and tray prompt list.
std::shared_ptr<DesktopServices> make_desktop_services(DesktopEnvironment environment);

// Adds open_prompt_window, take_pending_prompt, restore_previous_focus,
// simulate_paste_command, the four shortcut commands,
// refresh_all_shortcuts_command, update_tray_prompts and the recorders'
// suspend_shortcuts_command and resume_shortcuts_command (family "core",
// synchronous: they hold or release the hotkeys for the calling window in
// the order the pages send them), and permissions.check_accessibility and
// permissions.request_accessibility.
void register_desktop_commands(CommandTable& table, std::shared_ptr<DesktopServices> desktop);

// Start-up, called by the set-up hook on the main thread, in this order:
//   1. start_shortcuts: loads both store files and registers every shortcut
//      (single failures are printed and skipped). Never fails.
//   2. start_tray: reads "prompts.json" into the tray prompt list and
//      creates the tray icon. An error ends start-up.
//   3. start_prompt_window: creates the prompt window hidden and prints the
//      outcome. An error ends start-up.
void start_shortcuts(const std::shared_ptr<DesktopServices>& desktop);
Status start_tray(const std::shared_ptr<DesktopServices>& desktop);
Status start_prompt_window(const std::shared_ptr<DesktopServices>& desktop);

// The shell calls this whenever the main window gains focus: the full
// shortcut refresh runs as a worker task and prints its outcome.
void on_main_window_focused(const std::shared_ptr<DesktopServices>& desktop);

// The shell calls this on the main thread whenever a window is hidden, loses
// the focus or replaces its document: a recorder there cannot be recording
// any more, so its hold on the hotkeys ends (printed when resuming fails).
void on_window_left(const std::shared_ptr<DesktopServices>& desktop, const std::string& label);

}  // namespace quillo
