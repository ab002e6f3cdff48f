#pragma once
// The X11 desktop as one bundle: a private X connection for hotkeys and the
// active window, XTest keystrokes, GTK's clipboard, GDK's monitors, the
// indicator tray and the prompt window host.

#include <memory>

#include "core/ports/desktop_platform.hpp"
#include "core/runtime/real_sleeper.hpp"
#include "platform/linux/gdk_screens.hpp"
#include "platform/linux/gtk_clipboard.hpp"
#include "platform/linux/indicator_tray.hpp"
#include "platform/x11/prompt_window_host.hpp"
#include "platform/x11/x11_active_window.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_hotkeys.hpp"
#include "platform/x11/x11_input.hpp"
#include "platform/x11/x11_selections.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::x11 {

// Main thread only, like every part of it. The accessors return the X11
// types, so tests can reach what only X11 has (the prompt window's GtkWindow).
class X11DesktopPlatform final : public ports::DesktopPlatform {
 public:
  X11DesktopPlatform(std::unique_ptr<Connection> connection,
                     std::unique_ptr<X11Selections> selections,
                     GtkPromptWindowHost::Factory prompt_window_factory);
  X11DesktopPlatform(const X11DesktopPlatform&) = delete;
  X11DesktopPlatform& operator=(const X11DesktopPlatform&) = delete;

  X11Hotkeys& hotkeys() override { return hotkeys_; }
  X11Keyboard& keyboard() override { return keyboard_; }
  linux_desktop::GtkTextClipboard& clipboard() override { return clipboard_; }
  X11Selections& selections() override { return *selections_; }
  X11ActiveWindow& active_window() override { return active_window_; }
  linux_desktop::GdkScreens& screens() override { return screens_; }
  linux_desktop::AppIndicatorTray& tray() override { return tray_; }
  GtkPromptWindowHost& prompt_window() override { return prompt_window_; }
  RealSleeper& sleeper() override { return sleeper_; }
  ports::DesktopTraits traits() override { return {}; }  // keys grabbed, the program places

 private:
  // First, so it is closed last: the hotkeys and the active window use it.
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<X11Selections> selections_;  // its own connection
  X11Hotkeys hotkeys_;
  X11ActiveWindow active_window_;
  X11Keyboard keyboard_;
  linux_desktop::GtkTextClipboard clipboard_;
  linux_desktop::GdkScreens screens_;
  linux_desktop::AppIndicatorTray tray_;
  GtkPromptWindowHost prompt_window_;
  RealSleeper sleeper_;
};

// Opens a private connection to $DISPLAY, drained from now on by the default
// GLib main context, and builds the desktop over it. `prompt_window_factory`
// builds the prompt window with its content (the shell's web view). Main
// thread, with GTK initialised.
Result<std::unique_ptr<X11DesktopPlatform>> make_desktop_platform(
    GtkPromptWindowHost::Factory prompt_window_factory);

}  // namespace quillo::x11
