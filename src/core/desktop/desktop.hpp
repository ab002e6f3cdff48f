#pragma once
// Desktop integration: everything the shortcuts, focus, keystroke, prompt
// window and tray logic reach outside the core, in one bundle the shell
// builds once at start-up. Every member must outlive the application's event
// loop and worker pool; the bundle is shared so that tasks still running at
// exit keep it alive.

#include <functional>
#include <memory>

#include "core/app/commands.hpp"
#include "core/app/state_registry.hpp"
#include "core/common/result.hpp"
#include "core/ports/desktop_platform.hpp"
#include "core/ports/event_sink.hpp"
#include "core/ports/main_thread.hpp"
#include "core/ports/store_reader.hpp"
#include "core/runtime/worker_pool.hpp"

namespace quillo {

class PendingPrompt;
struct CaptureLane;

struct DesktopServices {
  ports::MainThread& main_thread;
  WorkerPool& workers;
  StateRegistry& state;

  // Hotkeys, keystrokes, clipboard, windows, screens, tray and pauses.
  ports::DesktopPlatform& platform;
  ports::EventSink& events;
  ports::StoreReader& store;

  // Absolute path of the tray image ("icons/tray.png" in the resources).
  std::string tray_icon_path;
  // Shows, focuses and un-minimises the main window; a missing window or a
  // refused request is ignored. Main thread.
  std::function<void()> show_main_window;
  // Ends the application with `code`. Main thread.
  std::function<void(int code)> exit_application;

  // Filled by make_desktop_services.
  std::shared_ptr<PendingPrompt> pending;  // the payload for the prompt window
  std::shared_ptr<CaptureLane> capture;    // one capture at a time, and what it owes
  std::weak_ptr<DesktopServices> self;     // lets spawned tasks keep the bundle alive
};

// Makes the bundle, with a fresh pending-payload slot and capture lane.
std::shared_ptr<DesktopServices> make_desktop_services(DesktopServices fields);

// Adds open_prompt_window, take_pending_prompt, restore_previous_focus,
// simulate_paste_command, the four shortcut commands,
// refresh_all_shortcuts_command and update_tray_prompts (family "core"), and
// permissions.check_accessibility and permissions.request_accessibility.
void register_desktop_commands(CommandTable& table, std::shared_ptr<DesktopServices> desktop);

// Start-up, called by the set-up hook on the main thread, in this order,
// after AppState is registered:
//   1. start_shortcuts: loads both store files, registers every shortcut
//      (single failures are printed and skipped) and registers
//      ShortcutState. Never fails.
//   2. start_tray: reads "prompts.json", registers the tray prompt list and
//      creates the tray icon. An error ends start-up.
//   3. start_prompt_window: creates the prompt window hidden and prints the
//      outcome. An error ends start-up.
void start_shortcuts(const std::shared_ptr<DesktopServices>& desktop);
Status start_tray(const std::shared_ptr<DesktopServices>& desktop);
Status start_prompt_window(const std::shared_ptr<DesktopServices>& desktop);

// The shell calls this whenever the main window gains focus: the full
// shortcut refresh runs as a worker task and prints its outcome.
void on_main_window_focused(const std::shared_ptr<DesktopServices>& desktop);

}  // namespace quillo
