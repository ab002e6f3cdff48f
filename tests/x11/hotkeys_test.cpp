// System-wide hotkeys on a real X server, fired with xdotool.
#include <gtest/gtest.h>

#include "core/common/accelerator.hpp"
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

// Puts NumLock on another modifier bit for the life of the object, as a
// keymap change (another layout, xmodmap) does; the old map comes back.
class NumLockMoved {
 public:
  explicit NumLockMoved(int to_modifier) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    original_ = XGetModifierMapping(display_);
    XModifierKeymap* map = XGetModifierMapping(display_);
    KeyCode num_lock = XKeysymToKeycode(display_, XK_Num_Lock);
    for (int mod = 0; mod < 8; ++mod) map = XDeleteModifiermapEntry(map, num_lock, mod);
    map = XInsertModifiermapEntry(map, num_lock, to_modifier);
    moved_ = XSetModifierMapping(display_, map) == MappingSuccess;
    XFreeModifiermap(map);
    XSync(display_, False);
  }
  ~NumLockMoved() {
    if (!display_) return;
    if (original_) {
      XSetModifierMapping(display_, original_);
      XFreeModifiermap(original_);
    }
    XCloseDisplay(display_);
  }
  bool moved() const { return moved_; }

 private:
  Display* display_;
  XModifierKeymap* original_ = nullptr;
  bool moved_ = false;
};

TEST_F(Hotkeys, GrabsMadeBeforeAKeymapChangeAreAllLetGo) {
  auto h = accel("CommandOrControl+Alt+H");
  ASSERT_TRUE(hotkeys->register_hotkey(h, counter()));  // NumLock on Mod2 (the default)
  {
    NumLockMoved moved(Mod3MapIndex);
    ASSERT_TRUE(moved.moved());
    // Any registration reads the new map.
    ASSERT_TRUE(hotkeys->register_hotkey(accel("CommandOrControl+Alt+G"), counter()));
    ASSERT_TRUE(hotkeys->unregister_hotkey(h));
  }
  // Every variant grabbed at first is free again, the old NumLock one too.
  Display* probe = XOpenDisplay(nullptr);
  ASSERT_NE(probe, nullptr);
  KeyCode key = *x11::keycode_for(probe, "H");
  for (unsigned int locks :
       {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(Mod2Mask | LockMask)}) {
    SCOPED_TRACE(locks);
    x11::ErrorTrap trap(probe);
    XGrabKey(probe, key, ControlMask | Mod1Mask | locks, DefaultRootWindow(probe), False,
             GrabModeAsync, GrabModeAsync);
    EXPECT_EQ(trap.sync(), 0) << "a grab of ours was left behind";
  }
  XCloseDisplay(probe);
}

// A helper with a trap of its own, called inside a caller's trap, must not
// take the caller's errors away.
TEST(ErrorTraps, AnInnerTrapHandsLaterErrorsBackToTheOuterOne) {
  ASSERT_TRUE(ensure_gtk());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, gone);
  XSync(display, False);
  {
    x11::ErrorTrap outer(display);
    {
      x11::ErrorTrap inner(display);
      XMapWindow(display, gone);
      EXPECT_EQ(inner.sync(), BadWindow);
    }
    EXPECT_EQ(outer.sync(), 0) << "the inner trap's error reached the outer one";
    XSetInputFocus(display, gone, RevertToParent, CurrentTime);
    EXPECT_EQ(outer.sync(), BadWindow) << "the error after the inner trap was lost";
  }
  XCloseDisplay(display);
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
