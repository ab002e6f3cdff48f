#pragma once
// The Wayland desktop as one bundle: shortcuts through the desktop portal's
// shortcut service where it answers, else bound by the user to a command;
// keystrokes through the virtual-keyboard protocol where the compositor
// offers it, else through the portal's remote-control keyboard; the
// selections GTK reads once our window has the focus, GDK's monitors, the
// indicator tray, and the prompt window as a layer-shell overlay where
// offered.

#include <memory>

#include "core/ports/desktop_platform.hpp"
#include "core/runtime/real_sleeper.hpp"
#include "platform/linux/gdk_screens.hpp"
#include "platform/linux/gtk_clipboard.hpp"
#include "platform/linux/indicator_tray.hpp"
#include "platform/linux/portal/portal_desktop.hpp"
#include "platform/wayland/command_hotkeys.hpp"
#include "platform/wayland/gtk_session.hpp"
#include "platform/wayland/prompt_window_host.hpp"
#include "platform/wayland/virtual_keyboard.hpp"

namespace quillo::wayland {

// Main thread only, like every part of it.
class WaylandDesktopPlatform final : public ports::DesktopPlatform {
 public:
  // Without portal services: shortcuts by command, the virtual keyboard.
  explicit WaylandDesktopPlatform(WaylandPromptWindowHost::Factory prompt_window_factory)
      : prompt_window_(std::move(prompt_window_factory)) {}
  WaylandDesktopPlatform(const WaylandDesktopPlatform&) = delete;
  WaylandDesktopPlatform& operator=(const WaylandDesktopPlatform&) = delete;

  // Takes what the portal offers: its shortcuts in place of the command,
  // its keyboard where the compositor's virtual keyboard is missing.
  void use_portal(linux_desktop::PortalServices services);
  // Whether the compositor offers its virtual keyboard (asked before the
  // portal's is wanted).
  bool has_virtual_keyboard() { return virtual_keyboard_.can_synthesize(); }

  ports::Hotkeys& hotkeys() override;
  ports::Keyboard& keyboard() override;
  linux_desktop::GtkTextClipboard& clipboard() override { return clipboard_; }
  GtkSelections& selections() override { return selections_; }
  OwnFocus& active_window() override { return active_window_; }
  linux_desktop::GdkScreens& screens() override { return screens_; }
  linux_desktop::AppIndicatorTray& tray() override { return tray_; }
  WaylandPromptWindowHost& prompt_window() override { return prompt_window_; }
  RealSleeper& sleeper() override { return sleeper_; }
  ports::DesktopTraits traits() override {
    return {.shortcuts = shortcut_mode(),
            .selection_needs_focus = true,
            .compositor_places_windows = true};
  }
  // Any thread: the portal's keys until the user refused them or the portal
  // failed; from then on the pages advise binding the command.
  ports::ShortcutMode shortcut_mode() const;

 private:
  CommandHotkeys command_hotkeys_;
  VirtualKeyboard virtual_keyboard_;
  linux_desktop::PortalServices portal_;
  linux_desktop::GtkTextClipboard clipboard_;
  GtkSelections selections_;
  OwnFocus active_window_;
  linux_desktop::GdkScreens screens_;
  linux_desktop::AppIndicatorTray tray_;
  WaylandPromptWindowHost prompt_window_;
  RealSleeper sleeper_;
};

// Main thread, with GTK initialised on a Wayland display.
Result<std::unique_ptr<WaylandDesktopPlatform>> make_desktop_platform(
    WaylandPromptWindowHost::Factory prompt_window_factory);

}  // namespace quillo::wayland
