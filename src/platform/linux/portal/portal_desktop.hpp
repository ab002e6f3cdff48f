#pragma once
// What the desktop portal offers this session, found once at start-up: its
// shortcut service, and its remote-control keyboard where the compositor
// has no keyboard of its own for programs.

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/linux/portal/portal_hotkeys.hpp"
#include "platform/linux/portal/portal_keyboard.hpp"

namespace quillo::linux_desktop {

struct PortalServices {
  std::unique_ptr<PortalHotkeys> hotkeys;    // none: no shortcut service answered
  std::unique_ptr<PortalKeyboard> keyboard;  // none: not wanted, or not offered
};

// Registers `app_id` where the portal keeps a registry of programs, then
// asks which interfaces it serves. Each question is bounded
// (timing::kPortalProbeTimeout); a portal that does not answer the first is
// not asked again, so a missing portal costs one bound at most. Main thread.
PortalServices find_portal_services(GDBusConnection* bus, std::string_view app_id,
                                    bool want_keyboard,
                                    const std::filesystem::path& keyboard_token_file);

}  // namespace quillo::linux_desktop
