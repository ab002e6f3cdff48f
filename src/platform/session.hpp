#pragma once
// The one way the shell gets its desktop: the platform that serves the
// session the program runs in, chosen at run time. The shell names no
// platform; tests of one platform build that platform's bundle themselves.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "core/common/result.hpp"
#include "core/ports/custom_shortcuts.hpp"
#include "core/ports/desktop_platform.hpp"
#include "core/ports/prompt_window_host.hpp"

namespace quillo::platform {

// The display server the program speaks to. QUILLO_SESSION ("x11" or
// "wayland") forces one; otherwise a Wayland session (WAYLAND_DISPLAY) gets
// Wayland and anything else X11. Fails on another QUILLO_SESSION value.
enum class Session { X11, Wayland };
Result<Session> session_from_environment();
// GDK's backend name for the session, before GTK starts.
const char* gdk_backend(Session session);

// The desktop running the session as the session names it: the first entry
// of XDG_CURRENT_DESKTOP in lower case ("gnome", "kde", "sway", "hyprland"),
// empty when unnamed. Where keys are bound in the desktop's own settings,
// the pages word their advice by it.
std::string desktop_name();
// The running program's own path: what a key bound in the desktop runs.
std::string program_path();

// The desktop's own custom shortcuts, where a program may write them
// (GNOME, its keyboard settings installed); null elsewhere. `desktop` is
// desktop_name().
std::unique_ptr<ports::CustomShortcuts> make_custom_shortcuts(const std::string& desktop);

// Builds the prompt window with its content (the shell's web view).
using PromptWindowFactory =
    std::function<Result<GtkWindow*>(const ports::PromptWindowSettings& settings)>;

// The desktop of this session. Main thread, with GTK initialised.
Result<std::unique_ptr<ports::DesktopPlatform>> make_desktop_platform(
    PromptWindowFactory prompt_window_factory);

// Hands what the program put on the clipboard to the session's clipboard
// manager, so it outlives the process. Call once, right before exiting: it
// may wait for the manager.
void hand_over_clipboard();

}  // namespace quillo::platform
