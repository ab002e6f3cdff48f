// The Wayland platform's choice between the portal's parts and its own,
// inside a headless sway (scripts/with-wayland.sh) with or without the
// portal of with-portal.sh: sway offers the virtual keyboard, which is kept
// however the portal answers.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "platform/wayland/desktop_platform.hpp"
#include "portal/scripted_portal.hpp"

namespace quillo::wayland {
namespace {

using shortcuts::Accelerator;

// Returns null after recording a failure, because a fatal assertion cannot be used in a function
// that returns a value. Callers therefore assert on the result before using it.
std::unique_ptr<WaylandDesktopPlatform> make_platform() {
  // Has to come before GTK is initialised. It keeps GTK from falling back to another backend such
  // as X11.
  gdk_set_allowed_backends("wayland");
  if (!gtk_init_check(nullptr, nullptr)) {
    ADD_FAILURE() << "GTK did not open the Wayland display";
    return nullptr;
  }
  auto made = make_desktop_platform([](const ports::PromptWindowSettings&) -> Result<GtkWindow*> {
    return make_error("no prompt window in these tests");
  });
  if (!made) {
    ADD_FAILURE() << made.error_message();
    return nullptr;
  }
  return std::move(made).value();
}

TEST(PortalPlatform, ThePortalsShortcutsAndTheCompositorsKeyboard) {
  auto platform = make_platform();
  ASSERT_TRUE(platform);
  EXPECT_EQ(platform->traits().shortcuts, ports::ShortcutMode::Portal);
  // On pointers dynamic_cast gives null for the wrong type, so this checks which implementation
  // was chosen.
  EXPECT_NE(dynamic_cast<linux_desktop::PortalHotkeys*>(&platform->hotkeys()), nullptr);
  EXPECT_NE(dynamic_cast<VirtualKeyboard*>(&platform->keyboard()), nullptr);
  EXPECT_TRUE(platform->keyboard().can_synthesize());
}

// Registering succeeds at once and the refusal arrives later, so the mode is checked twice: Portal
// before the answer, Command after it.
TEST(PortalPlatform, ARefusedBindLeavesTheKeysToTheDesktopsSettings) {
  auto platform = make_platform();
  ASSERT_TRUE(platform);
  portal_test::control("Reset");
  // Sent before the hotkey is registered, so that the bind meets the refusal.
  portal_test::control("Refuse", g_variant_new("(sb)", "shortcuts", TRUE));
  const Accelerator key{shortcuts::modifier::kControl | shortcuts::modifier::kShift, "Space"};
  ASSERT_TRUE(platform->hotkeys().register_hotkey(key, [](ports::KeyState) {}));
  EXPECT_EQ(platform->traits().shortcuts, ports::ShortcutMode::Portal) << "until the desktop answers";
  auto& hotkeys = dynamic_cast<linux_desktop::PortalHotkeys&>(platform->hotkeys());
  // Waits for the refusal to reach the hotkeys object; reading the mode straight away could still
  // give Portal.
  ASSERT_TRUE(portal_test::run_until(
      [&] { return hotkeys.state() == linux_desktop::PortalHotkeys::State::Refused; }));
  EXPECT_EQ(platform->traits().shortcuts, ports::ShortcutMode::Command);
}

// A suite of its own because it needs a session without the portal. It expects Command where the
// first test expects Portal, so the two cannot pass in the same session.
TEST(PortalPlatformMissing, ShortcutsByCommandAndTheCompositorsKeyboard) {
  auto platform = make_platform();
  ASSERT_TRUE(platform);
  EXPECT_EQ(platform->traits().shortcuts, ports::ShortcutMode::Command);
  auto* hotkeys = dynamic_cast<CommandHotkeys*>(&platform->hotkeys());
  // Fatal, since the pointer is dereferenced below.
  ASSERT_NE(hotkeys, nullptr);
  const Accelerator key{shortcuts::modifier::kControl | shortcuts::modifier::kShift, "Space"};
  EXPECT_TRUE(hotkeys->register_hotkey(key, [](ports::KeyState) {}));
  EXPECT_EQ(hotkeys->registered(), std::vector<std::string>{key.to_string()});
  EXPECT_NE(dynamic_cast<VirtualKeyboard*>(&platform->keyboard()), nullptr);
}

}  // namespace
}  // namespace quillo::wayland
