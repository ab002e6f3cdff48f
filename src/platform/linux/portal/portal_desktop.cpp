/*
 * Registers the program with the desktop portal, then probes its shortcut and remote-control
 * interfaces and builds an object for each wanted one that answers, logging every failure so that
 * the caller sees it only as a null member.
 */
#include "platform/linux/portal/portal_desktop.hpp"

#include <string>

#include "core/common/log.hpp"
#include "platform/linux/portal/portal_request.hpp"

namespace quillo::linux_desktop {

PortalServices find_portal_services(GDBusConnection* bus, std::string_view app_id,
                                    bool want_keyboard,
                                    const std::filesystem::path& keyboard_token_file) {
  PortalServices found;
  if (!bus) return found;
  auto registered = portal::register_host_app(bus, app_id);
  if (!registered) {
    log::info("No desktop portal: " + registered.error_message());
    return found;
  }
  if (auto version = portal::interface_version(bus, "org.freedesktop.portal.GlobalShortcuts")) {
    found.hotkeys = std::make_unique<PortalHotkeys>(bus);
  } else {
    log::info(version.error_message());
  }
  if (want_keyboard) {
    if (auto version = portal::interface_version(bus, "org.freedesktop.portal.RemoteDesktop")) {
      // The version goes along because the keyboard keeps its permission between runs only from
      // version 2 on.
      found.keyboard = std::make_unique<PortalKeyboard>(bus, *version, keyboard_token_file);
    } else {
      log::info(version.error_message());
    }
  }
  return found;
}

}  // namespace quillo::linux_desktop
