// Shortcut loading, start-up registration, the refresh and the commands,
// against the fake hotkey service and store files.
#include <gtest/gtest.h>

#include <future>

#include "core/runtime/main_call.hpp"
#include "core/shortcuts/shortcuts.hpp"
#include "core/shortcuts/suspension.hpp"
#include "desktop/desktop_rig.hpp"

namespace quillo::testing {
namespace {

using shortcuts::PromptShortcutInfo;
using shortcuts::PromptShortcutList;
using shortcuts::ShortcutState;

// The defaults describe an entry as it is read from the file: it takes the selected text and is
// not registered yet.
PromptShortcutInfo info(std::string shortcut, bool use = true, bool registered = false) {
  return PromptShortcutInfo{std::move(shortcut), use, registered};
}

// A value that is not an array gives an empty list, and a bad entry is skipped without losing its
// neighbours. An entry needs a string id and a shortcut that is not blank; the blank test ignores
// spaces, yet " Ctrl+K " is kept with them. Only a real false turns useSelectedText off, so the
// string "false" counts as true. Of two entries with the id "a" the later one wins, here Alt+3.
TEST(ShortcutFiles, PromptEntriesFollowTheSkipRules) {
  const std::pair<const char*, PromptShortcutList> cases[] = {
      {R"({"prompts": "x"})", {}},
      {R"({"prompts": {"id": "a", "shortcut": "Ctrl+K"}})", {}},
      {R"({})", {}},
      {R"({"prompts": [
          1, "a", null,
          {"shortcut": "Ctrl+K"},
          {"id": 5, "shortcut": "Ctrl+K"},
          {"id": "no-shortcut"},
          {"id": "null-shortcut", "shortcut": null},
          {"id": "blank", "shortcut": ""},
          {"id": "spaces", "shortcut": "   "},
          {"id": "kept", "shortcut": " Ctrl+K "}
        ]})",
       {{"kept", info(" Ctrl+K ")}}},
      {R"({"prompts": [
          {"id": "missing", "shortcut": "Alt+1"},
          {"id": "string", "shortcut": "Alt+2", "useSelectedText": "false"},
          {"id": "off", "shortcut": "Alt+3", "useSelectedText": false}
        ]})",
       {{"missing", info("Alt+1", true)},
        {"string", info("Alt+2", true)},
        {"off", info("Alt+3", false)}}},
      {R"({"prompts": [
          {"id": "a", "shortcut": "Alt+1"},
          {"id": "b", "shortcut": "Alt+2"},
          {"id": "a", "shortcut": "Alt+3", "useSelectedText": false}
        ]})",
       {{"b", info("Alt+2")}, {"a", info("Alt+3", false)}}},
  };
  for (const auto& [file, expected] : cases) {
    Json doc = Json::parse(file);
    std::optional<Json> value;
    // An absent key is passed as no value, which is not the same input as a JSON null.
    if (doc.contains("prompts")) value = doc["prompts"];
    EXPECT_EQ(shortcuts::prompt_shortcuts_from_value(value), expected) << file;
  }
}

TEST(ShortcutFiles, GlobalShortcutMustBeANonBlankString) {
  const std::pair<std::optional<Json>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {Json(""), std::nullopt},
      {Json("   "), std::nullopt},  {Json(nullptr), std::nullopt},
      {Json(5), std::nullopt},      {Json::array({"Ctrl+K"}), std::nullopt},
      {Json(" Alt+K "), " Alt+K "},  // used untrimmed, as stored
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(shortcuts::global_shortcut_from_value(value), expected)
        << (value ? value->dump() : "absent");
  }
}

// The store files must be filled before start(), which reads them. state is null until then, so a
// test that does not call start() must not use it.
class Shortcuts : public ::testing::Test {
 protected:
  void start() {
    // Start-up runs on the main thread, and the state is picked up once that call is through.
    rig.on_main([&] { start_shortcuts(rig.desktop); });
    state = rig.desktop->shortcuts;
  }
  // What the fake service holds right now, in canonical spelling: "shift+alt+g" appears as
  // "Alt+Shift+G". Comparing it with state shows whether the records and the real grabs agree.
  std::set<std::string> grabbed() {
    std::set<std::string> out;
    for (const auto& [key, handler] : rig.hotkeys.registered) out.insert(key);
    return out;
  }
  void prompts(Json list) { rig.store.set("prompts.json", "prompts", std::move(list)); }

  DesktopRig rig;
  std::shared_ptr<ShortcutState> state;
};

// The global shortcut is registered first, then the prompts in file order, and a failure does not
// stop those behind it. "Ctrl+K" and "CommandOrControl+K" are one combination in canonical form,
// so "a" gets it and "b" is told that it is already registered. "c" fails at parsing and "d" at
// the desktop, which gives each its own message.
TEST_F(Shortcuts, StartUpRegistersWhatTheFilesHoldAndPrintsEachOutcome) {
  rig.store.set("global-shortcut.json", "shortcut", "CommandOrControl+Shift+G");
  prompts(Json::parse(R"([
      {"id": "a", "shortcut": "Ctrl+K"},
      {"id": "b", "shortcut": "CommandOrControl+K", "useSelectedText": false},
      {"id": "c", "shortcut": "Ctrl+Foo"},
      {"id": "d", "shortcut": "Alt+J"}
    ])"));
  // Set before start(), so that the combination is already gone when "d" asks for it.
  rig.hotkeys.taken = {"Alt+J"};
  start();

  EXPECT_EQ(rig.lines(), (std::vector<std::string>{
                             "out: Registered global shortcut: CommandOrControl+Shift+G",
                             "out: Registered prompt shortcut: Ctrl+K for prompt: a",
                             "err: Failed to register prompt shortcut for 'b': Shortcut "
                             "CommandOrControl+K is already registered",
                             "err: Failed to parse prompt shortcut 'Ctrl+Foo' for 'c': Invalid "
                             "shortcut 'Ctrl+Foo': unknown key or modifier 'Foo'",
                             "err: Failed to register prompt shortcut for 'd': Shortcut Alt+J is "
                             "already in use by another application",
                         }));
  EXPECT_EQ(state->global_shortcut, "CommandOrControl+Shift+G");
  // Every entry read is kept, also those that did not register.
  EXPECT_EQ(state->prompt_shortcuts,
            (std::map<std::string, PromptShortcutInfo>{{"a", info("Ctrl+K", true, true)},
                                                       {"b", info("CommandOrControl+K", false)},
                                                       {"c", info("Ctrl+Foo")},
                                                       {"d", info("Alt+J")}}));
  EXPECT_EQ(grabbed(), (std::set<std::string>{"CommandOrControl+Shift+G", "CommandOrControl+K"}));
}

// The two files fail independently: an unreadable global file does not keep the prompts file from
// being tried, and both errors are printed.
TEST_F(Shortcuts, StartUpWithUnreadableOrBlankFiles) {
  rig.store.fail("global-shortcut.json", "not JSON");
  rig.store.fail("prompts.json", "not an object");
  start();
  EXPECT_EQ(rig.lines(),
            (std::vector<std::string>{"err: Failed to load global shortcut store: not JSON",
                                      "err: Failed to load prompts store: not an object"}));

  // A rig of its own, as the first one has lines printed already. A blank shortcut means "none
  // set" and is passed over in silence.
  DesktopRig blank;
  blank.store.set("global-shortcut.json", "shortcut", "   ");
  blank.on_main([&] { start_shortcuts(blank.desktop); });
  EXPECT_TRUE(blank.lines().empty());
  EXPECT_TRUE(blank.hotkeys.registered.empty());
}

TEST_F(Shortcuts, HandlersOpenThePromptWindowOnReleaseOnly) {
  rig.store.set("global-shortcut.json", "shortcut", "Alt+G");
  prompts(Json::parse(R"([{"id": "p1", "shortcut": "Alt+P", "useSelectedText": false}])"));
  rig.clipboard.text = "clip";
  start();

  // Two presses and one release must give one open. Acting on the press would open the window
  // again on each auto-repeat, with the user's keys still down.
  rig.on_main([&] {
    rig.hotkeys.fire("Alt+P", ports::KeyState::Pressed);
    rig.hotkeys.fire("Alt+P", ports::KeyState::Pressed);  // auto-repeat
    rig.hotkeys.fire("Alt+P", ports::KeyState::Released);
  });
  // The flow goes on after the handler has returned, so the event is waited for and not read at
  // once.
  ASSERT_TRUE(rig.wait_until([&] { return rig.events.emitted().size() == 1; }));
  EXPECT_EQ(rig.events.emitted()[0].second,
            (Json{{"prompt_id", "p1"}, {"source", "clipboard"}, {"content", "clip"}}));

  // A release alone is enough, as the handler does not ask for a press before it. The source
  // "manual" shows that this was the global shortcut and not the prompt's.
  rig.on_main([&] { rig.hotkeys.fire("Alt+G", ports::KeyState::Released); });
  ASSERT_TRUE(rig.wait_until([&] { return rig.events.emitted().size() == 2; }));
  EXPECT_EQ(rig.events.emitted()[1].second["source"], "manual");
  // Grace period for a stray run started by a press: none may appear.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(rig.events.emitted().size(), 2u);
}

// Each refusal must leave the earlier registration in force, in the state as well as in the grabs.
// The prompt holds Alt+K from start-up, which makes it the combination to collide with.
TEST_F(Shortcuts, GlobalCommands) {
  prompts(Json::parse(R"([{"id": "p", "shortcut": "Alt+K"}])"));
  start();

  Status bad = shortcuts::register_global_shortcut(*rig.desktop, "Alt+Nope");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error_message(), "Invalid shortcut 'Alt+Nope': unknown key or modifier 'Nope'");

  ASSERT_TRUE(shortcuts::register_global_shortcut(*rig.desktop, "shift+alt+g"));
  EXPECT_EQ(state->global_shortcut, "shift+alt+g");  // stored exactly as given

  // The prompt's combination is refused; the old global shortcut survives.
  Status taken = shortcuts::register_global_shortcut(*rig.desktop, "Alt+K");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error_message(), "Shortcut Alt+K is already registered");
  EXPECT_EQ(state->global_shortcut, "shift+alt+g");
  // The grab is canonical although the state keeps the text as typed.
  EXPECT_EQ(grabbed(), (std::set<std::string>{"Alt+K", "Alt+Shift+G"}));

  // The stored text is "shift+alt+g" and the grab is "Alt+Shift+G", so letting go has to find the
  // grab by its canonical form. The prompt's Alt+K is left alone.
  ASSERT_TRUE(shortcuts::unregister_global_shortcut(*rig.desktop));
  EXPECT_EQ(state->global_shortcut, std::nullopt);
  EXPECT_EQ(grabbed(), (std::set<std::string>{"Alt+K"}));
  ASSERT_TRUE(shortcuts::unregister_global_shortcut(*rig.desktop));  // nothing to do
}

// Both entries ask for Alt+K; "a" comes first and gets it, so "b" starts with an entry but without
// a grab. The end of the test depends on that.
TEST_F(Shortcuts, PromptCommands) {
  prompts(Json::parse(R"([{"id": "a", "shortcut": "Alt+K"}, {"id": "b", "shortcut": "Alt+K"}])"));
  start();
  rig.hotkeys.taken = {"Alt+T"};

  // Stored in canonical form.
  ASSERT_TRUE(shortcuts::register_prompt_shortcut(*rig.desktop, "c", "shift+ctrl+c", false));
  // Unlike the global shortcut, which keeps the text as given. Note that operator[] adds an empty
  // entry for an unknown id, which is why absence is tested with count() further down.
  EXPECT_EQ(state->prompt_shortcuts["c"], info("CommandOrControl+Shift+C", false, true));

  // Same shortcut again: let go, then taken again.
  ASSERT_TRUE(shortcuts::register_prompt_shortcut(*rig.desktop, "c", "Ctrl+Shift+C", true));
  // "Ctrl+Shift+C" is the stored combination in another spelling. Unless the old grab went first,
  // the prompt would collide with itself; the flag must change from false to true all the same.
  EXPECT_TRUE(rig.has_line("out: Unregistering old shortcut: CommandOrControl+Shift+C"));
  EXPECT_EQ(state->prompt_shortcuts["c"], info("CommandOrControl+Shift+C", true, true));

  // Refused by another application: the entry and its grab stay as they were.
  Status taken = shortcuts::register_prompt_shortcut(*rig.desktop, "c", "Alt+T", true);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error_message(), "Shortcut Alt+T is already in use by another application");
  EXPECT_EQ(state->prompt_shortcuts["c"], info("CommandOrControl+Shift+C", true, true));
  EXPECT_TRUE(grabbed().count("CommandOrControl+Shift+C"));

  // "b" lost Alt+K to "a" at start-up; editing or removing "b" must not
  // take it away from "a".
  ASSERT_TRUE(shortcuts::register_prompt_shortcut(*rig.desktop, "b", "Alt+B", true));
  // Removing "b" gives back Alt+B, the combination it really holds by now, and drops its entry.
  ASSERT_TRUE(shortcuts::unregister_prompt_shortcut(*rig.desktop, "b"));
  EXPECT_TRUE(grabbed().count("Alt+K"));
  EXPECT_FALSE(grabbed().count("Alt+B"));
  EXPECT_FALSE(state->prompt_shortcuts.count("b"));

  // An unknown id is no error. The two entries left are "a" and "c".
  ASSERT_TRUE(shortcuts::unregister_prompt_shortcut(*rig.desktop, "nobody"));
  EXPECT_EQ(state->prompt_shortcuts.size(), 2u);
}

// start() is not called here: the refusal comes from the text alone and needs nothing registered.
TEST_F(Shortcuts, AnUnparsableShortcutIsRefusedBeforeAnythingIsGrabbed) {
  EXPECT_EQ(shortcuts::register_global_shortcut(*rig.desktop, "K").error_message(),
            "Invalid shortcut 'K': 'K' needs at least one modifier (CommandOrControl, Alt, Shift "
            "or Super)");
  EXPECT_FALSE(shortcuts::register_prompt_shortcut(*rig.desktop, "p", "K", true));
  EXPECT_TRUE(grabbed().empty());
}

// The files win over whatever the commands did. The old grabs have to go before the new ones are
// made: Alt+K passes from "a" to the global shortcut, which would be refused as already registered
// while "a" still held it.
TEST_F(Shortcuts, RefreshMakesRegistrationsEqualToTheFiles) {
  rig.store.set("global-shortcut.json", "shortcut", "Alt+G");
  prompts(Json::parse(R"([{"id": "a", "shortcut": "Alt+K"}, {"id": "b", "shortcut": "Alt+L"}])"));
  start();
  // Drift made by commands since start-up...
  ASSERT_TRUE(shortcuts::register_prompt_shortcut(*rig.desktop, "x", "Alt+X", true));
  // ...and the files edited elsewhere: Alt+K moves from "a" to the global
  // shortcut, "b" breaks.
  rig.store.set("global-shortcut.json", "shortcut", "Alt+K");
  prompts(
      Json::parse(R"([{"id": "a", "shortcut": "Alt+A"}, {"id": "b", "shortcut": "Alt+Oops"}])"));

  rig.on_main([] {});
  // The refresh may still be running when this returns, so its closing line is waited for before
  // the state is read.
  on_main_window_focused(rig.desktop);
  ASSERT_TRUE(
      rig.wait_until([&] { return rig.has_line("out: Refreshed all shortcuts on app focus"); }));
  // Alt+X is gone because no file names it, and so are Alt+G and Alt+L. "b" keeps its entry,
  // unregistered, with the text that does not parse.
  EXPECT_EQ(grabbed(), (std::set<std::string>{"Alt+K", "Alt+A"}));
  EXPECT_EQ(state->global_shortcut, "Alt+K");
  EXPECT_EQ(state->prompt_shortcuts,
            (std::map<std::string, PromptShortcutInfo>{{"a", info("Alt+A", true, true)},
                                                       {"b", info("Alt+Oops")}}));
  // The refresh words this differently from start-up, which also quotes the shortcut before "for".
  EXPECT_TRUE(
      rig.has_line("err: Failed to parse prompt shortcut for 'b': Invalid shortcut 'Alt+Oops': "
                   "unknown key or modifier 'Oops'"));
}

TEST_F(Shortcuts, TheKeystrokesTheProgramSendsAreRefused) {
  start();
  // Held as shortcuts, the open flow's own copy keystroke would fire them
  // again, and copying and pasting would stop everywhere.
  for (const char* own : {"CommandOrControl+C", "Ctrl+V", "control+c"}) {
    SCOPED_TRACE(own);
    Status global = shortcuts::register_global_shortcut(*rig.desktop, own);
    ASSERT_FALSE(global);
    // A loose match, since copy and paste have different messages; the full text is checked once
    // below.
    EXPECT_NE(global.error_message().find(" is the "), std::string::npos) << global.error_message();
    EXPECT_FALSE(shortcuts::register_prompt_shortcut(*rig.desktop, "p", own, true));
  }
  EXPECT_EQ(shortcuts::register_global_shortcut(*rig.desktop, "Ctrl+C").error_message(),
            "Shortcut CommandOrControl+C is the copy keystroke that reads the selected text; "
            "Quillo cannot also take it as a shortcut");
  EXPECT_TRUE(grabbed().empty());
  // With another modifier, or another modifier alone, they are ordinary combinations.
  EXPECT_TRUE(shortcuts::register_prompt_shortcut(*rig.desktop, "p", "Ctrl+Shift+C", true));
  EXPECT_TRUE(shortcuts::register_global_shortcut(*rig.desktop, "Alt+V"));
  EXPECT_EQ(grabbed(), (std::set<std::string>{"Alt+V", "CommandOrControl+Shift+C"}));
}

// Holders are told apart by window name, and the service resumes when the last one is gone. With
// "main" and "prompt" holding, the release by "prompt" leaves one holder and the suspension stays.
TEST_F(Shortcuts, ARecordingHoldsTheShortcutsUntilItsLastHolderLetsGo) {
  rig.store.set("global-shortcut.json", "shortcut", "Alt+G");
  prompts(Json::parse(R"([{"id": "a", "shortcut": "Ctrl+Shift+K"}])"));
  start();
  auto& suspension = *rig.desktop->suspension;
  // Tells whether the service let the key through to a handler. It sends a press, because a
  // release would start the open flow.
  auto fires = [&](const char* canonical) {
    bool fired = false;
    rig.on_main([&] { fired = rig.hotkeys.fire(canonical, ports::KeyState::Pressed); });
    return fired;
  };

  // A failed ASSERT inside the lambda ends the lambda but not the test; the check on suspended
  // that follows still runs.
  rig.on_main([&] { ASSERT_TRUE(suspension.hold("main")); });
  EXPECT_TRUE(rig.hotkeys.suspended);
  EXPECT_FALSE(fires("CommandOrControl+Shift+K"));
  // The refresh on focus and a save made while recording change what is
  // registered, not the suspension.
  ASSERT_TRUE(shortcuts::refresh_all_shortcuts(*rig.desktop));
  // Registering succeeds during the hold, but the new shortcut stays silent until the service
  // resumes.
  ASSERT_TRUE(shortcuts::register_prompt_shortcut(*rig.desktop, "b", "Alt+B", true));
  EXPECT_TRUE(rig.hotkeys.suspended);
  EXPECT_FALSE(fires("Alt+B"));
  // A second window holding too; one letting go is not enough.
  rig.on_main([&] { ASSERT_TRUE(suspension.hold("prompt")); });
  rig.on_main([&] { ASSERT_TRUE(suspension.release("prompt")); });
  EXPECT_TRUE(rig.hotkeys.suspended);
  // The main window hidden, unfocused or reloaded mid-recording lets go for it.
  rig.on_main([&] { on_window_left(rig.desktop, "main"); });
  EXPECT_FALSE(rig.hotkeys.suspended);
  // Alt+B is in the list because it was registered during the hold and must come alive with the
  // others.
  for (const char* canonical : {"CommandOrControl+Shift+K", "Alt+G", "Alt+B"}) {
    EXPECT_TRUE(fires(canonical)) << canonical;
  }
  // Letting go twice, or without holding, is harmless.
  rig.on_main([&] {
    // "main" was already let go by on_window_left, so this release finds no holder and still
    // reports success.
    EXPECT_TRUE(suspension.release("main"));
    on_window_left(rig.desktop, "prompt");
  });
  EXPECT_FALSE(rig.hotkeys.suspended);
}

TEST_F(Shortcuts, ACombinationTakenByAnotherApplicationDuringTheHoldIsReported) {
  prompts(Json::parse(R"([{"id": "a", "shortcut": "Alt+A"}, {"id": "b", "shortcut": "Alt+B"}])"));
  start();
  rig.on_main([&] { ASSERT_TRUE(rig.desktop->suspension->hold("main")); });
  // Set between hold and release, so Alt+B is registered at first and lost only when the service
  // tries to take it back.
  rig.hotkeys.taken = {"Alt+B"};
  rig.on_main([&] { on_window_left(rig.desktop, "main"); });
  EXPECT_TRUE(rig.has_line(
      "err: Failed to resume shortcuts: Shortcuts taken by another application while suspended: "
      "Alt+B"));
  // One lost combination does not cost the others: Alt+A is held again.
  EXPECT_EQ(grabbed(), (std::set<std::string>{"Alt+A"}));
}

TEST_F(Shortcuts, ARegistrationThatTimedOutNeverGrabsAfterwards) {
  start();
  // The main thread is held past the call's bound, as a long keystroke
  // routine would hold it.
  std::promise<void> release;
  std::promise<void> held;
  // A shared future can be copied, so the posted lambda keeps its own and does not depend on the
  // local one.
  auto until = release.get_future().share();
  rig.main_thread.post([until, &held] {
    held.set_value();
    until.wait();
  });
  // Without this wait the registration could reach the main thread ahead of the block and succeed.
  held.get_future().wait();
  Status st = shortcuts::register_prompt_shortcut(*rig.desktop, "p", "Alt+P", true);
  // The thread is freed and drained before the checks, so a call left in the queue has had its
  // turn; if it still grabbed Alt+P, the checks below would see it.
  release.set_value();
  rig.main_thread.drain();

  ASSERT_FALSE(st);
  EXPECT_EQ(st.error_message(), main_call_errors::kTimedOut);
  // What the state says is what the desktop has: nothing.
  EXPECT_FALSE(state->prompt_shortcuts.count("p") && state->prompt_shortcuts["p"].registered);
  EXPECT_FALSE(grabbed().count("Alt+P"));
  // The same request now goes through: the one that timed out left nothing behind that would
  // refuse it.
  ASSERT_TRUE(shortcuts::register_prompt_shortcut(*rig.desktop, "p", "Alt+P", true));
  EXPECT_TRUE(grabbed().count("Alt+P"));
}

}  // namespace
}  // namespace quillo::testing
