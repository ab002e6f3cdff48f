#pragma once
// Everything one desktop platform provides to the core's desktop features,
// in one bundle. Each platform folder has one make_desktop_platform() that
// builds it (platform/x11 for the real desktop, platform/fake for tests);
// the bundle owns what it made, and every part lives as long as it.

#include "core/ports/active_window.hpp"
#include "core/ports/clipboard.hpp"
#include "core/ports/hotkeys.hpp"
#include "core/ports/input.hpp"
#include "core/ports/prompt_window_host.hpp"
#include "core/ports/screens.hpp"
#include "core/ports/selections.hpp"
#include "core/ports/sleeper.hpp"
#include "core/ports/tray.hpp"

namespace quillo::ports {

// How the desktop lets this program take shortcuts.
enum class ShortcutMode {
  Grabbed,  // the program grabs the keys itself (X11)
  Portal,   // the desktop's shortcut service binds them; the desktop decides the keys
  Command,  // the user binds a key to `quillo --open-prompt` in the desktop's settings
};

// What the session allows, where desktops differ in kind rather than in
// detail. The core picks its road from these instead of asking which
// display server runs.
struct DesktopTraits {
  ShortcutMode shortcuts = ShortcutMode::Grabbed;
  // Only the client with the keyboard focus may read the selections (and
  // write the clipboard), and no client can activate another's window: the
  // capture shows the prompt window first and reads PRIMARY once it has the
  // focus; the paste hides the window and lets the compositor hand the
  // focus back. (Wayland.)
  bool selection_needs_focus = false;
  // The compositor places the prompt window; the program cannot move it.
  bool compositor_places_windows = false;
  bool operator==(const DesktopTraits&) const = default;
};

class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;
  virtual Hotkeys& hotkeys() = 0;
  virtual Keyboard& keyboard() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Selections& selections() = 0;
  virtual ActiveWindow& active_window() = 0;
  virtual Screens& screens() = 0;
  virtual Tray& tray() = 0;
  virtual PromptWindowHost& prompt_window() = 0;
  // The pauses of the keystroke routines.
  virtual Sleeper& sleeper() = 0;
  // Any thread: fixed for the session once the bundle is built.
  virtual DesktopTraits traits() = 0;
};

}  // namespace quillo::ports
