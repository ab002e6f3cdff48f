// System-wide hotkeys on a real X server, fired with xdotool.
#include <gtest/gtest.h>

#include "core/shortcuts/accelerator.hpp"
#include "platform/x11/x11_hotkeys.hpp"
#include "platform/x11/x11_keys.hpp"
#include "x11/x11_support.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::testing {
namespace {

shortcuts::Accelerator accel(const char* text) { return *shortcuts::parse_accelerator(text); }

class Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_gtk());
    auto opened = x11::Connection::open("");
    ASSERT_TRUE(opened) << opened.error_message();
    connection = std::move(*opened);
    connection->attach_to_main_loop();
    hotkeys = std::make_unique<x11::X11Hotkeys>(*connection);
  }

  ports::HotkeyHandler counter() {
    return [this](ports::KeyState state) {
      (state == ports::KeyState::Pressed ? presses : releases)++;
    };
  }

  std::unique_ptr<x11::Connection> connection;
  std::unique_ptr<x11::X11Hotkeys> hotkeys;
  int presses = 0;
  int releases = 0;
};

TEST_F(Hotkeys, FiresOnceOnReleaseAlsoWithLocksOnAndWhileHeld) {
  ASSERT_TRUE(hotkeys->register_hotkey(accel("CommandOrControl+Shift+K"), counter()));

  ASSERT_EQ(shell("xdotool key ctrl+shift+k"), 0);
  ASSERT_TRUE(pump_until([&] { return releases == 1; }));
  EXPECT_EQ(presses, 1);

  // NumLock and CapsLock change the modifier state the server matches.
  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    SCOPED_TRACE(lock);
    ASSERT_EQ(shell(std::string("xdotool key ") + lock), 0);
    int before = releases;
    ASSERT_EQ(shell("xdotool key ctrl+shift+k"), 0);
    EXPECT_TRUE(pump_until([&] { return releases == before + 1; }));
    ASSERT_EQ(shell(std::string("xdotool key ") + lock), 0);
  }

  // Held past the auto-repeat delay: still one release, when let go.
  int before = releases;
  int presses_before = presses;
  ASSERT_EQ(shell("xdotool keydown ctrl+shift+k sleep 1.2 keyup k sleep 0.05 keyup ctrl+shift"), 0);
  ASSERT_TRUE(pump_until([&] { return releases == before + 1; }));
  pump_for(200ms);
  EXPECT_EQ(releases, before + 1);
  // Auto-repeat did run, or the hold would prove nothing.
  EXPECT_GT(presses - presses_before, 1);
}

TEST_F(Hotkeys, UnregisteredDoesNotFireAndCanBeTakenAgain) {
  auto k = accel("Alt+Shift+F7");
  ASSERT_TRUE(hotkeys->register_hotkey(k, counter()));
  Status twice = hotkeys->register_hotkey(k, counter());
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error_message(), "Shortcut Alt+Shift+F7 is already registered");

  ASSERT_TRUE(hotkeys->unregister_hotkey(k));
  ASSERT_EQ(shell("xdotool key alt+shift+F7"), 0);
  pump_for(300ms);
  EXPECT_EQ(presses + releases, 0);
  EXPECT_EQ(hotkeys->unregister_hotkey(k).error_message(),
            "Shortcut Alt+Shift+F7 is not registered");

  ASSERT_TRUE(hotkeys->register_hotkey(k, counter()));
  ASSERT_EQ(shell("xdotool key alt+shift+F7"), 0);
  EXPECT_TRUE(pump_until([&] { return releases == 1; }));
}

TEST_F(Hotkeys, ACombinationHeldByAnotherClientIsRefusedAndLeavesNoGrab) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode j = *x11::keycode_for(other, "J");
  // The other client holds only the NumLock variant: a partial conflict.
  XGrabKey(other, j, ControlMask | Mod1Mask | Mod2Mask, DefaultRootWindow(other), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  Status taken = hotkeys->register_hotkey(accel("CommandOrControl+Alt+J"), counter());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error_message(),
            "Shortcut CommandOrControl+Alt+J is already in use by another application");

  // Nothing of ours stayed grabbed: the plain variant reaches nobody...
  Display* probe = XOpenDisplay(nullptr);
  XGrabKey(probe, j, ControlMask | Mod1Mask, DefaultRootWindow(probe), False, GrabModeAsync,
           GrabModeAsync);
  int error = 0;
  {
    x11::ErrorTrap trap(probe);
    XGrabKey(probe, j, ControlMask | Mod1Mask, DefaultRootWindow(probe), False, GrabModeAsync,
             GrabModeAsync);
    error = trap.sync();
  }
  EXPECT_EQ(error, 0) << "a grab of ours was left behind";
  XCloseDisplay(probe);

  // ...and once the other client lets go, the combination is ours.
  XCloseDisplay(other);
  EXPECT_TRUE(hotkeys->register_hotkey(accel("CommandOrControl+Alt+J"), counter()));
}

// Whether another client can grab the combination now (nobody holds it).
bool free_for_others(const char* key, unsigned int modifiers) {
  Display* probe = XOpenDisplay(nullptr);
  KeyCode code = *x11::keycode_for(probe, key);
  int error = 0;
  {
    x11::ErrorTrap trap(probe);
    XGrabKey(probe, code, modifiers, DefaultRootWindow(probe), False, GrabModeAsync, GrabModeAsync);
    error = trap.sync();
  }
  XCloseDisplay(probe);
  return error == 0;
}

TEST_F(Hotkeys, SuspendedTheKeysGoThroughAndResumeTakesEverythingBack) {
  ASSERT_TRUE(hotkeys->register_hotkey(accel("CommandOrControl+Shift+K"), counter()));
  ASSERT_TRUE(hotkeys->suspend());
  ASSERT_TRUE(hotkeys->suspend());  // idempotent
  ASSERT_EQ(shell("xdotool key ctrl+shift+k"), 0);
  pump_for(300ms);
  EXPECT_EQ(presses + releases, 0);
  // Not merely ignored: the grab is gone, so the key reaches the focused window.
  EXPECT_TRUE(free_for_others("K", ControlMask | ShiftMask));

  // Registered meanwhile: checked now, taken at the resume.
  ASSERT_TRUE(hotkeys->register_hotkey(accel("Alt+Shift+F8"), counter()));
  EXPECT_EQ(hotkeys->register_hotkey(accel("Alt+Shift+F8"), counter()).error_message(),
            "Shortcut Alt+Shift+F8 is already registered");
  Display* other = XOpenDisplay(nullptr);
  XGrabKey(other, *x11::keycode_for(other, "F9"), Mod1Mask | ShiftMask, DefaultRootWindow(other),
           False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  EXPECT_EQ(hotkeys->register_hotkey(accel("Alt+Shift+F9"), counter()).error_message(),
            "Shortcut Alt+Shift+F9 is already in use by another application");
  XCloseDisplay(other);
  EXPECT_TRUE(free_for_others("F8", Mod1Mask | ShiftMask));

  ASSERT_TRUE(hotkeys->resume());
  ASSERT_TRUE(hotkeys->resume());
  ASSERT_EQ(shell("xdotool key ctrl+shift+k"), 0);
  EXPECT_TRUE(pump_until([&] { return releases == 1; }));
  ASSERT_EQ(shell("xdotool key alt+shift+F8"), 0);
  EXPECT_TRUE(pump_until([&] { return releases == 2; }));
}

TEST_F(Hotkeys, ACombinationTakenDuringTheSuspensionIsDroppedAndNamed) {
  ASSERT_TRUE(hotkeys->register_hotkey(accel("Alt+Shift+F10"), counter()));
  ASSERT_TRUE(hotkeys->suspend());
  Display* other = XOpenDisplay(nullptr);
  XGrabKey(other, *x11::keycode_for(other, "F10"), Mod1Mask | ShiftMask, DefaultRootWindow(other),
           False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  Status resumed = hotkeys->resume();
  XCloseDisplay(other);
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error_message(),
            "Shortcuts taken by another application meanwhile, no longer registered: "
            "Alt+Shift+F10");
  EXPECT_EQ(hotkeys->unregister_hotkey(accel("Alt+Shift+F10")).error_message(),
            "Shortcut Alt+Shift+F10 is not registered");
}

TEST(Keys, EveryAcceleratorKeyHasAPhysicalPlace) {
  ASSERT_TRUE(ensure_gtk());
  Display* display = gdk_x11_get_default_xdisplay();
  for (std::string_view name : shortcuts::key_names()) {
    EXPECT_NE(x11::xkb_key_name(name), nullptr) << name;
    // The virtual test keyboard lacks the F13-F24 and a few media keys.
    if (name.starts_with("F1") || name.starts_with("F2") || name.starts_with("Media") ||
        name.starts_with("Audio")) {
      continue;
    }
    EXPECT_TRUE(x11::keycode_for(display, name).has_value()) << name;
  }
}

}  // namespace
}  // namespace quillo::testing
