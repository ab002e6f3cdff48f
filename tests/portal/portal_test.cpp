// The portal clients against the real portal frontend, with the scripted
// backend of tests/portal/portal_backend.py behind it (run by
// with-portal.sh). The backend records what the frontend forwarded and is
// told to refuse or to emit the desktop's signals.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/timing.hpp"
#include "platform/linux/portal/portal_desktop.hpp"
#include "platform/linux/portal/portal_request.hpp"
#include "portal/scripted_portal.hpp"

namespace quillo::linux_desktop {
namespace {

using namespace std::chrono_literals;
using namespace portal_test;
using shortcuts::Accelerator;
namespace mod = shortcuts::modifier;

// Each test starts with a reset backend and a directory of its own, so neither recorded calls nor
// a kept token carry over from one test to the next.
class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(session_bus(), nullptr);
    control("Reset");
    // The process id keeps parallel runs apart and the counter keeps the tests of one run apart:
    // process 4711 uses quillo-portal-test-4711-1, then quillo-portal-test-4711-2.
    dir_ = std::filesystem::temp_directory_path() /
           ("quillo-portal-test-" + std::to_string(getpid()) + "-" + std::to_string(++runs_));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Makes a new set of services on each call, but with the same token path for the whole test; a
  // second call therefore finds the token that a keyboard from the first one left on disk.
  PortalServices find(bool want_keyboard) {
    return find_portal_services(session_bus(), "app.quillo.desktop", want_keyboard,
                                dir_ / "data" / "remote-desktop-token");
  }

  std::filesystem::path dir_;
  static inline int runs_ = 0;
};

// True once a bind has ended in any way, granted or not, so callers still have to check the state
// it ended in. Idle counts as unsettled, which keeps a wait begun before the bind started from
// ending at once.
bool settled(PortalHotkeys::State s) {
  return s != PortalHotkeys::State::Idle && s != PortalHotkeys::State::Binding;
}

// ---- Shortcuts ------------------------------------------------------------

class PortalHotkeysTest : public PortalTest {
 protected:
  // The base part has to run first: find() builds the token path from dir_, and the Reset must
  // come before this test's first request.
  void SetUp() override {
    PortalTest::SetUp();
    services_ = find(false);
    ASSERT_TRUE(services_.hotkeys) << "the frontend offers the shortcut interface";
    EXPECT_FALSE(services_.keyboard) << "not wanted, not made";
  }
  PortalHotkeys& hotkeys() { return *services_.hotkeys; }

  // Registers, and records every press and release as "<id>:down/up".
  void add(const Accelerator& a) {
    // The id is worked out at registration and copied into the callback, so an event names the
    // shortcut whose callback ran, not the one in the signal. A press handed to the wrong callback
    // would show up in events_.
    ASSERT_TRUE(
        hotkeys().register_hotkey(a, [this, id = PortalHotkeys::shortcut_id(a)](ports::KeyState s) {
          events_.push_back(id + (s == ports::KeyState::Pressed ? ":down" : ":up"));
        }));
  }
  void bind_settles() {
    ASSERT_TRUE(run_until([&] { return settled(hotkeys().state()); })) << "the bind never ended";
  }
  void emit(const char* signal, const std::string& id) {
    control("Emit", g_variant_new("(ss)", signal, id.c_str()));
  }

  PortalServices services_;
  std::vector<std::string> events_;
};

const Accelerator kCtrlShiftSpace{mod::kControl | mod::kShift, "Space"};
const Accelerator kAltF5{mod::kAlt, "F5"};
const Accelerator kSuperK{mod::kSuper, "K"};

TEST_F(PortalHotkeysTest, BindsEveryShortcutOfOneTurnInOneSessionWithItsPreferredKeys) {
  add(kCtrlShiftSpace);
  add(kAltF5);
  bind_settles();
  ASSERT_EQ(hotkeys().state(), PortalHotkeys::State::Bound) << hotkeys().error();

  Json seen = calls();
  ASSERT_EQ(seen["binds"].size(), 1u) << seen.dump();
  Json bound = seen["binds"][0]["shortcuts"];
  ASSERT_EQ(bound.size(), 2u);
  // Keyed by id, so the checks do not depend on the order in which the two shortcuts were sent.
  std::map<std::string, std::pair<std::string, std::string>> asked;
  for (const Json& s : bound)
    asked[s[0].get<std::string>()] = {s[1].value("preferred_trigger", ""),
                                      s[1].value("description", "")};
  EXPECT_EQ(asked["control-shift-space"].first, "CTRL+SHIFT+space");
  EXPECT_EQ(asked["alt-f5"].first, "ALT+F5");
  EXPECT_EQ(asked["control-shift-space"].second, "Open Quillo's prompt window (Ctrl+Shift+Space)");
  EXPECT_EQ(asked["alt-f5"].second, "Open Quillo's prompt window (Alt+F5)");
  // The same shortcuts in CreateSession's options, where some desktops
  // read them.
  ASSERT_EQ(seen["shortcut_sessions"].size(), 1u);
  EXPECT_EQ(seen["shortcut_sessions"][0]["shortcuts"], bound);
  // What the desktop reports for them.
  EXPECT_EQ(hotkeys().triggers(),
            (std::map<std::string, std::string>{{"alt-f5", "Keys ALT+F5"},
                                                {"control-shift-space", "Keys CTRL+SHIFT+space"}}));
}

TEST_F(PortalHotkeysTest, ActivationPressesAndDeactivationReleasesOnlyTheNamedShortcut) {
  add(kCtrlShiftSpace);
  add(kAltF5);
  bind_settles();
  ASSERT_EQ(hotkeys().state(), PortalHotkeys::State::Bound) << hotkeys().error();

  emit("Activated", "alt-f5");
  emit("Deactivated", "alt-f5");
  emit("Activated", "control-shift-space");
  emit("Activated", "not-ours");
  // The unknown id is emitted last and must leave no event, so three events alone do not show that
  // it was handled. settle() gives it time to arrive before the exact comparison.
  ASSERT_TRUE(run_until([&] { return events_.size() >= 3; }));
  settle();
  EXPECT_EQ(events_,
            (std::vector<std::string>{"alt-f5:down", "alt-f5:up", "control-shift-space:down"}));
}

TEST_F(PortalHotkeysTest, SuspendedShortcutsDoNotFireAndChangedKeysAreKept) {
  add(kCtrlShiftSpace);
  bind_settles();
  ASSERT_TRUE(hotkeys().suspend());
  emit("Activated", "control-shift-space");
  // The change comes after the activation, on the same road.
  control("ChangeTrigger", g_variant_new("(ss)", "control-shift-space", "Super+Q"));
  // Once the new trigger is visible, the earlier activation has been through too, so the empty
  // list below means it was dropped and not merely late.
  ASSERT_TRUE(run_until([&] { return hotkeys().triggers()["control-shift-space"] == "Super+Q"; }));
  EXPECT_TRUE(events_.empty());

  ASSERT_TRUE(hotkeys().resume());
  emit("Activated", "control-shift-space");
  ASSERT_TRUE(run_until([&] { return !events_.empty(); }));
  // Exactly one press: the activation swallowed during the suspension is not replayed by resume().
  EXPECT_EQ(events_, std::vector<std::string>{"control-shift-space:down"});
}

TEST_F(PortalHotkeysTest, AChangedSetIsBoundAnewAndTheOldSessionClosed) {
  add(kCtrlShiftSpace);
  add(kAltF5);
  bind_settles();
  // Removing one shortcut and adding another before the next wait counts as one change: the wait
  // below expects two binds in total, not three.
  ASSERT_TRUE(hotkeys().unregister_hotkey(kAltF5));
  add(kSuperK);
  // Both conditions are needed. The state alone may still be the Bound of the first bind, and the
  // count alone may be reached while the second bind is still being answered.
  ASSERT_TRUE(
      run_until([&] { return calls()["binds"].size() == 2 && settled(hotkeys().state()); }));
  ASSERT_EQ(hotkeys().state(), PortalHotkeys::State::Bound) << hotkeys().error();
  Json seen = calls();
  std::vector<std::string> ids;
  for (const Json& s : seen["binds"][1]["shortcuts"]) ids.push_back(s[0].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"control-shift-space", "super-k"}));
  std::string first = seen["binds"][0]["session"].get<std::string>();
  // The old session may be closed after the new bind has ended, so its closing is waited for
  // rather than checked once.
  ASSERT_TRUE(run_until([&] {
    Json now = calls();
    for (const Json& closed : now["closed"])
      if (closed == first) return true;
    return false;
  })) << "the first session stays open";

  // Only the new session's shortcuts fire.
  emit("Activated", "super-k");
  ASSERT_TRUE(run_until([&] { return !events_.empty(); }));
  EXPECT_EQ(events_, std::vector<std::string>{"super-k:down"});
}

TEST_F(PortalHotkeysTest, RegistrationErrorsAreThePortsTexts) {
  add(kCtrlShiftSpace);
  auto again = hotkeys().register_hotkey(kCtrlShiftSpace, [](ports::KeyState) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error_message(), ports::hotkey_errors::already_registered(kCtrlShiftSpace));
  auto missing = hotkeys().unregister_hotkey(kAltF5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error_message(), ports::hotkey_errors::not_registered(kAltF5));
}

TEST_F(PortalHotkeysTest, ARefusalLeavesTheShortcutsRegisteredAndFiresNothing) {
  // Set before the registration, because the bind it leads to must already meet the refusal.
  control("Refuse", g_variant_new("(sb)", "shortcuts", TRUE));
  add(kCtrlShiftSpace);
  bind_settles();
  EXPECT_EQ(hotkeys().state(), PortalHotkeys::State::Refused);
  EXPECT_FALSE(hotkeys().error().empty());
  EXPECT_TRUE(hotkeys().triggers().empty());
  // Still the program's: the pages keep the line to bind as a command, and
  // the registration answers as before.
  auto again = hotkeys().register_hotkey(kCtrlShiftSpace, [](ports::KeyState) {});
  EXPECT_EQ(again.error_message(), ports::hotkey_errors::already_registered(kCtrlShiftSpace));
  // Unregistering still works after a refusal. It leaves the set empty, so the next add() changes
  // it and brings a second request.
  EXPECT_TRUE(hotkeys().unregister_hotkey(kCtrlShiftSpace));

  // A later change asks again; granted, it binds.
  control("Refuse", g_variant_new("(sb)", "shortcuts", FALSE));
  add(kAltF5);
  ASSERT_TRUE(
      run_until([&] { return calls()["binds"].size() == 2 && settled(hotkeys().state()); }));
  EXPECT_EQ(hotkeys().state(), PortalHotkeys::State::Bound) << hotkeys().error();
}

TEST_F(PortalHotkeysTest, ASessionTheDesktopEndsIsNoLongerBound) {
  add(kCtrlShiftSpace);
  bind_settles();
  control("CloseSession", g_variant_new("(s)", "shortcuts"));
  // An ending by the desktop is reported as Failed, not Refused, and drops the triggers that were
  // known while the session was bound.
  ASSERT_TRUE(run_until([&] { return hotkeys().state() == PortalHotkeys::State::Failed; }));
  EXPECT_TRUE(hotkeys().triggers().empty());
}

// Both functions are called on the class with the accelerator alone, so no fixture is needed. A
// set of modifier bits has no order of its own, so the first row pins it: control, alt, shift,
// super. In the trigger Super is written LOGO and keys take keysym names, as PageDown becomes
// Next.
TEST(PortalTriggers, KeysAreNamedAsThePortalsTriggerSyntaxNamesThem) {
  struct Case {
    Accelerator accelerator;
    const char* id;
    const char* trigger;
  };
  // clang-format off
  const Case cases[] = {
      {{mod::kControl | mod::kAlt | mod::kShift | mod::kSuper, "A"}, "control-alt-shift-super-a",
       "CTRL+ALT+SHIFT+LOGO+a"},
      {{mod::kControl, "7"}, "control-7", "CTRL+7"},
      {{0, "F24"}, "f24", "F24"},
      {{mod::kShift, "Enter"}, "shift-enter", "SHIFT+Return"},
      {{mod::kAlt, "PageDown"}, "alt-pagedown", "ALT+Next"},
      {{mod::kControl, "Slash"}, "control-slash", "CTRL+slash"},
      {{mod::kSuper, "NumEnter"}, "super-numenter", "LOGO+KP_Enter"},
      {{0, "MediaPlayPause"}, "mediaplaypause", "XF86AudioPlay"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(PortalHotkeys::shortcut_id(c.accelerator), c.id);
    EXPECT_EQ(PortalHotkeys::preferred_trigger(c.accelerator).value_or("none"), c.trigger);
  }
  // Every key the recorder can write has a name there.
  for (std::string_view key : shortcuts::key_names())
    EXPECT_TRUE(PortalHotkeys::preferred_trigger({mod::kControl, std::string(key)})) << key;
}

// ---- Keyboard -------------------------------------------------------------

class PortalKeyboardTest : public PortalTest {
 protected:
  // Only the keyboard leaves this function; the rest of the services ends with the local. EXPECT
  // is used because a fatal ASSERT cannot return from a function that has a result.
  std::unique_ptr<PortalKeyboard> make_keyboard() {
    PortalServices services = find(true);
    EXPECT_TRUE(services.hotkeys);
    return std::move(services.keyboard);
  }
  static bool answered(PortalKeyboard& k) {
    return k.state() != PortalKeyboard::State::Idle && k.state() != PortalKeyboard::State::Starting;
  }
  // An unknown version counts as 0 and so takes the path of a portal that cannot keep the
  // permission.
  unsigned remote_desktop_version() {
    auto version = portal::interface_version(session_bus(), "org.freedesktop.portal.RemoteDesktop");
    return version ? *version : 0;
  }
};

TEST_F(PortalKeyboardTest, AGrantedKeyboardSendsTheKeysInOrderAndReleasesWhatItHeld) {
  auto keyboard = make_keyboard();
  ASSERT_TRUE(keyboard);
  // The window the question goes over is found later, as a window export is.
  int released = 0;
  // Set before start(), which needs the window for its question. Answering from an idle source
  // shows that the question waits for the window instead of going out without a parent.
  keyboard->set_parent_window([&](std::function<void(ParentWindow)> done) {
    // The closure is on the heap because it runs at a later turn of the main context, after this
    // call has returned. The idle source runs it once, and its destroy notify deletes it.
    auto* later = new std::function<void()>([&released, done = std::move(done)] {
      done({"wayland:quillo-test", [&released] { ++released; }});
    });
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        later, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  });
  keyboard->start();
  ASSERT_TRUE(run_until([&] { return answered(*keyboard); }));
  ASSERT_EQ(keyboard->state(), PortalKeyboard::State::Started) << keyboard->error();
  EXPECT_TRUE(keyboard->can_synthesize());

  Json seen = calls();
  ASSERT_EQ(seen["starts"].size(), 1u);
  EXPECT_EQ(seen["starts"][0]["parent"], "wayland:quillo-test");
  EXPECT_EQ(released, 1) << "the window is given back once the desktop has answered";
  ASSERT_EQ(seen["selects"].size(), 1u);
  Json select = seen["selects"][0];
  EXPECT_EQ(select["types"], 1) << "the keyboard only";
  if (remote_desktop_version() >= 2) {
    EXPECT_EQ(select["persist_mode"], 2);
  } else {
    EXPECT_FALSE(select.contains("persist_mode")) << "this portal cannot keep the permission";
  }

  {
    // The block sets the session's lifetime: `opened` owns it, and leaving the block sends the
    // last release of Shift.
    auto opened = keyboard->open();
    ASSERT_TRUE(opened) << opened.error_message();
    auto& keys = **opened;
    ASSERT_TRUE(keys.release(ports::ModifierKey::Shift));  // not held here: nothing sent
    ASSERT_TRUE(keys.press(ports::ModifierKey::Control));
    ASSERT_TRUE(keys.click_character('v'));
    ASSERT_TRUE(keys.release(ports::ModifierKey::Control));
    ASSERT_TRUE(keys.press(ports::ModifierKey::Shift));
    ASSERT_TRUE(keys.click_key(ports::NamedKey::Insert));
    EXPECT_FALSE(keys.click_character('V')) << "only lower-case letters are typed";
    // Shift is still down: closing the session lets it go.
  }
  // Each pair is a key and 1 for down or 0 for up. In order: Control down, v down and up, Control
  // up, Shift down, Insert down and up, Shift up. The last pair comes from closing the session;
  // the early Shift release and the refused 'V' leave no trace.
  const Json expected =
      Json::parse("[[65507,1],[118,1],[118,0],[65507,0],[65505,1],[65379,1],[65379,0],[65505,0]]");
  ASSERT_TRUE(run_until([&] { return calls()["keys"].size() >= expected.size(); }));
  EXPECT_EQ(calls()["keys"], expected);
}

TEST_F(PortalKeyboardTest, ARefusalIsAskedOnceAndLeavesAKeyboardThatCannotSynthesise) {
  control("Refuse", g_variant_new("(sb)", "keyboard", TRUE));
  auto keyboard = make_keyboard();
  ASSERT_TRUE(keyboard);
  EXPECT_FALSE(keyboard->can_synthesize()) << "not before the desktop answered";
  // start() has not been called in this test, so the wait can end only if the question went out
  // without it.
  ASSERT_TRUE(run_until([&] { return answered(*keyboard); }));
  EXPECT_EQ(keyboard->state(), PortalKeyboard::State::Refused);
  EXPECT_FALSE(keyboard->can_synthesize());
  auto opened = keyboard->open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error_message(), "The desktop did not allow Quillo to send keys");

  // The next pastes ask nothing more.
  for (int paste = 0; paste < 3; ++paste) {
    // Each round tries three ways in which a paste could bring the question back; the session
    // count below shows that none did.
    EXPECT_FALSE(keyboard->can_synthesize());
    EXPECT_FALSE(keyboard->open());
    keyboard->start();
  }
  settle();
  Json seen = calls();
  EXPECT_EQ(seen["keyboard_sessions"], 1);
  EXPECT_EQ(seen["starts"].size(), 1u);
  EXPECT_TRUE(seen["keys"].empty());

  // The user's own request (the Permissions card) asks again, once.
  control("Refuse", g_variant_new("(sb)", "keyboard", FALSE));
  // The first call opens the new question and the second finds it pending. Both answer false, and
  // the final count of 2 sessions, one refused and one granted, shows that the second call opened
  // none.
  EXPECT_FALSE(keyboard->request_permission()) << "not before the desktop answered";
  EXPECT_FALSE(keyboard->request_permission());
  ASSERT_TRUE(run_until([&] { return answered(*keyboard); }));
  EXPECT_TRUE(keyboard->can_synthesize());
  EXPECT_TRUE(keyboard->request_permission()) << "granted: nothing more to ask";
  settle();
  EXPECT_EQ(calls()["keyboard_sessions"], 2);
}

TEST_F(PortalKeyboardTest, ASessionTheDesktopEndsCannotSynthesiseAndIsNotAskedForAgain) {
  auto keyboard = make_keyboard();
  ASSERT_TRUE(keyboard);
  keyboard->start();
  ASSERT_TRUE(run_until([&] { return answered(*keyboard); }));
  ASSERT_TRUE(keyboard->can_synthesize());
  control("CloseSession", g_variant_new("(s)", "keyboard"));
  // A session ended from outside has its own state, Closed, apart from Refused. Neither
  // can_synthesize() nor open() may bring it back, so the count stays at 1.
  ASSERT_TRUE(run_until([&] { return keyboard->state() == PortalKeyboard::State::Closed; }));
  EXPECT_FALSE(keyboard->can_synthesize());
  EXPECT_FALSE(keyboard->open());
  settle();
  EXPECT_EQ(calls()["keyboard_sessions"], 1);
}

TEST_F(PortalKeyboardTest, AKeptPermissionIsPresentedByTheNextRun) {
  if (remote_desktop_version() < 2)
    GTEST_SKIP() << "this portal's remote-control sessions cannot be kept between runs";
  auto first = make_keyboard();
  ASSERT_TRUE(first);
  first->start();
  ASSERT_TRUE(run_until([&] { return answered(*first); }));
  ASSERT_EQ(first->state(), PortalKeyboard::State::Started) << first->error();
  auto token = dir_ / "data" / "remote-desktop-token";
  struct stat info {};
  ASSERT_EQ(stat(token.c_str(), &info), 0) << "no token kept";
  // The mask drops the file-type bits. Only the owner may read the token, since it stands in for
  // the user's consent.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Destroying the first keyboard before making the second leaves the file as the only link
  // between them, as between two runs of the program.
  first.reset();

  control("Refuse", g_variant_new("(sb)", "keyboard", TRUE));  // a dialog would now say no
  auto second = make_keyboard();
  second->start();
  ASSERT_TRUE(run_until([&] { return answered(*second); }));
  EXPECT_EQ(second->state(), PortalKeyboard::State::Started) << second->error();
  Json starts = calls()["starts"];
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1]["restored"], true);
}

// ---- No portal on the bus --------------------------------------------------

TEST(PortalMissing, NothingIsOfferedAndEveryQuestionHasEnded) {
  // A plain TEST, because the fixture's Reset needs a backend to answer and none is expected here.
  ASSERT_NE(session_bus(), nullptr);
  PortalServices services =
      find_portal_services(session_bus(), "app.quillo.desktop", true,
                           std::filesystem::temp_directory_path() / "quillo-portal-missing-token");
  EXPECT_FALSE(services.hotkeys);
  EXPECT_FALSE(services.keyboard);
  EXPECT_FALSE(portal::interface_version(session_bus(), "org.freedesktop.portal.GlobalShortcuts"));
}

// ---- A portal that never answers -------------------------------------------

TEST(PortalSilent, IsAskedOnceAndThenTakenForNone) {
  ASSERT_NE(session_bus(), nullptr);
  PortalServices services =
      find_portal_services(session_bus(), "app.quillo.desktop", true,
                           std::filesystem::temp_directory_path() / "quillo-portal-silent-token");
  EXPECT_FALSE(services.hotkeys);
  EXPECT_FALSE(services.keyboard);
  // One bounded question, not one per interface.
  const char* log_path = std::getenv("QUILLO_PORTAL_LOG");
  ASSERT_NE(log_path, nullptr);
  std::ifstream log(log_path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  // The exact list matters: Register goes unanswered and nothing is asked after it, although the
  // keyboard was wanted too.
  EXPECT_EQ(lines,
            std::vector<std::string>{"unanswered org.freedesktop.host.portal.Registry.Register"});
}

}  // namespace
}  // namespace quillo::linux_desktop
