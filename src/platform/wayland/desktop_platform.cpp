#include "platform/wayland/desktop_platform.hpp"

#include <gdk/gdkwayland.h>

#include "core/common/app_identity.hpp"
#include "core/common/log.hpp"
#include "core/store/paths.hpp"
#include "platform/wayland/gtk_session.hpp"

namespace quillo::wayland {

Result<std::unique_ptr<WaylandDesktopPlatform>> make_desktop_platform(
    WaylandPromptWindowHost::Factory prompt_window_factory) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_WAYLAND_DISPLAY(display))
    return make_error("The Wayland desktop needs GTK on a Wayland display");
  auto platform = std::make_unique<WaylandDesktopPlatform>(std::move(prompt_window_factory));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    log::info(std::string("No session bus, so no desktop portal: ") +
              (error ? error->message : "unknown error"));
    g_clear_error(&error);
    return platform;
  }
  // The token that spares the user the keyboard question on every run lives
  // with the program's data, which only the user can read.
  std::filesystem::path token_file;
  if (auto dir = store::default_data_dir()) token_file = *dir / "remote-desktop-token";
  bool want_keyboard = !platform->has_virtual_keyboard() && !token_file.empty();
  platform->use_portal(linux_desktop::find_portal_services(bus, app_info::kBundleId,
                                                           want_keyboard, token_file));
  g_object_unref(bus);
  return platform;
}

void WaylandDesktopPlatform::use_portal(linux_desktop::PortalServices services) {
  portal_ = std::move(services);
  // The question comes up over our window where one is up (the first run's
  // welcome, the Permissions card's request) instead of behind it.
  if (portal_.keyboard) portal_.keyboard->set_parent_window(export_own_window);
  // Asked now, once: the desktop's question comes at start-up rather than
  // in the middle of the first paste, and a kept permission is silent.
  if (portal_.keyboard) portal_.keyboard->start();
}

ports::ShortcutMode WaylandDesktopPlatform::shortcut_mode() const {
  if (!portal_.hotkeys) return ports::ShortcutMode::Command;
  switch (portal_.hotkeys->state()) {
    case linux_desktop::PortalHotkeys::State::Refused:
    case linux_desktop::PortalHotkeys::State::Failed: return ports::ShortcutMode::Command;
    default: return ports::ShortcutMode::Portal;
  }
}

ports::Hotkeys& WaylandDesktopPlatform::hotkeys() {
  if (portal_.hotkeys) return *portal_.hotkeys;
  return command_hotkeys_;
}

ports::Keyboard& WaylandDesktopPlatform::keyboard() {
  if (portal_.keyboard && !virtual_keyboard_.can_synthesize()) return *portal_.keyboard;
  return virtual_keyboard_;
}

}  // namespace quillo::wayland
