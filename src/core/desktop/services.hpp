#pragma once
// The bundle of services the desktop features (shortcuts, focus, capture and
// paste-back, the prompt window, the tray, accessibility) reach outside the
// core, with the state they share. The features include this header; the
// assembly that builds the bundle and registers their commands
// (desktop.hpp) sits above them. Every member must outlive the
// application's event loop and worker pool; the bundle is shared so that
// tasks still running at exit keep it alive.

#include <functional>
#include <memory>
#include <string>

#include "core/app/app_state.hpp"
#include "core/ports/custom_shortcuts.hpp"
#include "core/ports/desktop_platform.hpp"
#include "core/ports/event_sink.hpp"
#include "core/ports/main_thread.hpp"
#include "core/ports/store_reader.hpp"
#include "core/runtime/worker_pool.hpp"

namespace quillo {

class PendingPrompt;
struct CaptureLane;
struct TrayPrompts;
namespace shortcuts {
struct ShortcutState;
class ShortcutSuspension;
}  // namespace shortcuts

// What the caller hands make_desktop_services: the ports and the shell's
// own actions.
struct DesktopEnvironment {
  ports::MainThread& main_thread;
  WorkerPool& workers;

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
  // Where keys are bound in the desktop's own settings
  // (ports::ShortcutMode::Command), the pages tell the user what to bind:
  // the desktop's name ("gnome", "kde", "sway", "hyprland"; empty when
  // unnamed) and the program's path, which the bound command runs.
  std::string desktop_name{};
  std::string program_path{};
  // Where the desktop lets a program write its custom shortcuts (GNOME),
  // the pages offer to add the key there; null elsewhere.
  ports::CustomShortcuts* custom_shortcuts = nullptr;
};

struct DesktopServices : DesktopEnvironment {
  // Made by make_desktop_services, never null afterwards.
  std::shared_ptr<PendingPrompt> pending{};  // the payload for the prompt window
  std::shared_ptr<CaptureLane> capture{};    // one capture at a time, and what it owes
  std::shared_ptr<AppState> app{};           // where the prompt window's text came from
  std::shared_ptr<shortcuts::ShortcutState> shortcuts{};  // what this process holds
  std::shared_ptr<TrayPrompts> tray_prompts{};            // the prompts the tray menu lists
  // The shortcut recorders' hold on the hotkeys (main thread).
  std::shared_ptr<shortcuts::ShortcutSuspension> suspension{};
  std::weak_ptr<DesktopServices> self{};  // lets spawned tasks keep the bundle alive
};

}  // namespace quillo
