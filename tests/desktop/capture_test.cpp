// The copy/paste keystrokes and the selection capture against the fake
// desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "core/common/timing.hpp"
#include "core/copy_paste/copy_paste.hpp"
#include "core/focus/focus.hpp"
#include "core/prompt_window/prompt_window.hpp"
#include "desktop/desktop_rig.hpp"

namespace quillo::testing {
namespace {

using Entries = std::vector<std::string>;

// A keystroke routine's journal: "pause" stands for the key-event pause
// (absent when it is zero), "settle" for the settle pause.
Entries paced(std::initializer_list<const char*> entries) {
  Entries out;
  for (std::string e : entries) {
    if (e == "settle") {
      if (timing::kModifierSettlePause.count() > 0)
        out.push_back("sleep " + std::to_string(timing::kModifierSettlePause.count()) + "ms");
    } else if (e != "pause") {
      out.push_back(e);
    } else if (timing::kKeyEventPause.count() > 0) {
      out.push_back("sleep " + std::to_string(timing::kKeyEventPause.count()) + "ms");
    }
  }
  return out;
}

TEST(Keystrokes, CopyReleasesHeldModifiersSettlesThenSendsControlC) {
  DesktopRig rig;
  Status result = make_error("not run");
  rig.on_main([&] { result = simulate_copy(*rig.desktop); });
  ASSERT_TRUE(result) << result.error_message();
  EXPECT_EQ(rig.journal.entries(),
            paced({"open", "pause", "up Alt", "pause", "up Control", "pause", "up Shift", "pause",
                   "up Super", "settle", "pause", "down Control", "pause", "click c", "pause",
                   "up Control", "close"}));

  rig.journal.clear();
  Status off_main = simulate_copy(*rig.desktop);  // from the test thread
  ASSERT_FALSE(off_main);
  EXPECT_EQ(off_main.error_message(), "Keystrokes must be sent from the main thread");
  EXPECT_TRUE(rig.journal.entries().empty());
}

TEST(Keystrokes, AFailingEventStopsTheRoutineAndClosingReleasesControl) {
  struct Case {
    int failing_event;
    Entries tail;  // journal after the last release of a held modifier
  };
  const Case cases[] = {
      // Control down fails: nothing after it is sent.
      {4, paced({"settle", "pause", "close"})},
      // The character fails while Control is held: the session lets go of it.
      {5, paced({"settle", "pause", "down Control", "pause", "up Control (on close)", "close"})},
  };
  for (const Case& c : cases) {
    DesktopRig rig;
    rig.keyboard.fail_event = {c.failing_event, "event refused"};
    Status result = ok_status();
    rig.on_main([&] { result = simulate_paste(*rig.desktop); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error_message(), "event refused");
    Entries all = rig.journal.entries();
    auto released = std::find(all.begin(), all.end(), "up Super");
    ASSERT_NE(released, all.end());
    EXPECT_EQ(Entries(released + 1, all.end()), c.tail) << "failing event " << c.failing_event;
  }
}

// The application the text is selected in: a text editor, unless a row
// makes it a terminal.
constexpr std::int32_t kApp = 77;
ports::AppWindow editor() { return {kApp, 0x700, "mousepad", "Mousepad", false}; }
ports::AppWindow terminal(std::string instance, std::string klass) {
  return {kApp, 0x800, std::move(instance), std::move(klass), false};
}

struct CaptureCase {
  const char* name = "";
  std::optional<std::string> previous{};  // clipboard before the copy
  std::optional<std::string> copied{};    // what the copy puts there (unset: nothing)
  std::optional<std::string> primary{};   // the application's PRIMARY selection
  ports::AppWindow window = editor();
  bool copy = true;
  bool trusted = true;
  bool copy_offers_no_text = false;  // the copy takes the clipboard, with no text
  // outcome
  std::string captured{};
  CaptureMethod method = CaptureMethod::Copied;
  std::optional<std::string> give_back{};
  bool keystroke = true;
};

TEST(SelectionCapture, Outcomes) {
  const CaptureCase cases[] = {
      {.name = "PRIMARY of the active application: no keystroke, clipboard untouched",
       .previous = "old",
       .copied = "picked",
       .primary = "picked",
       .captured = "picked",
       .method = CaptureMethod::Primary,
       .keystroke = false},
      {.name = "copied",
       .previous = "old",
       .copied = "picked",
       .captured = "picked",
       .give_back = "old"},
      // The owner changed, so this is the copy even though the text is the
      // same; nothing tells the two apart by text alone.
      {.name = "selection equals clipboard",
       .previous = "same",
       .copied = "same",
       .captured = "same",
       .give_back = "same"},
      {.name = "nothing selected: timeout, no stale text",
       .previous = "old",
       .method = CaptureMethod::Unreadable},
      {.name = "empty copy",
       .previous = "old",
       .copied = "",
       .method = CaptureMethod::Unreadable,
       .give_back = "old"},
      {.name = "copy offers no text",
       .previous = "old",
       .copy_offers_no_text = true,
       .method = CaptureMethod::Unreadable,
       .give_back = "old"},
      {.name = "no previous text", .copied = "picked", .captured = "picked"},
      {.name = "no input synthesis",
       .previous = "old",
       .copied = "picked",
       .trusted = false,
       .captured = "old",
       .method = CaptureMethod::ClipboardAsIs,
       .keystroke = false},
      {.name = "copy not wanted",
       .previous = "old",
       .copied = "picked",
       .primary = "picked",
       .copy = false,
       .captured = "old",
       .method = CaptureMethod::ClipboardAsIs,
       .keystroke = false},
      {.name = "terminal without PRIMARY: never Control+C",
       .previous = "old",
       .copied = "^C",
       .window = terminal("xterm", "XTerm"),
       .method = CaptureMethod::Unreadable,
       .keystroke = false},
      {.name = "terminal with PRIMARY",
       .previous = "old",
       .primary = "ls -l",
       .window = terminal("gnome-terminal-server", "Gnome-terminal"),
       .captured = "ls -l",
       .method = CaptureMethod::Primary,
       .keystroke = false},
      {.name = "terminal added by the user",
       .previous = "old",
       .copied = "^C",
       .window = terminal("myterm", "MyTerm"),
       .method = CaptureMethod::Unreadable,
       .keystroke = false},
      {.name = "Quillo's own window",
       .previous = "old",
       .copied = "picked",
       .primary = "p",
       .window = {fake::kOwnPid, 0x900, "quillo", "Quillo", true},
       .method = CaptureMethod::OwnWindow,
       .keystroke = false},
  };
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopRig rig;
    rig.store.set("settings.json", "TERMINAL_WINDOW_CLASSES", Json::array({" MyTerm ", 3, ""}));
    rig.active_window.active_app = c.window;
    rig.clipboard.text = c.previous;
    rig.keyboard.trusted = c.trusted;
    if (c.primary) rig.select_primary(*c.primary);
    if (c.copy_offers_no_text) {
      rig.select_without_text();
    } else {
      rig.select(c.copied);
    }

    auto taken = take_selection(*rig.desktop, c.window, c.copy);
    ASSERT_TRUE(taken) << taken.error_message();
    EXPECT_EQ(taken->text, c.captured);
    EXPECT_EQ(taken->method, c.method);
    EXPECT_EQ(taken->give_back, c.give_back);
    EXPECT_FALSE(taken->selection_cleared);
    Entries entries = rig.journal.entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "click c"), c.keystroke ? 1 : 0);
    EXPECT_TRUE(rig.clipboard.writes.empty()) << "the capture itself writes nothing";
    rig.main_thread.drain();
    // Only a copy that timed out keeps watching, for its late landing.
    bool owes = c.method == CaptureMethod::Unreadable && c.keystroke && !c.give_back;
    EXPECT_EQ(rig.selections.watchers(), owes ? 1u : 0u);
  }
}

TEST(SelectionCapture, ACopyThatClearsTheSelectionIsReported) {
  DesktopRig rig;
  rig.active_window.active_app = editor();
  rig.clipboard.text = "old";
  // The application owns PRIMARY but offers it empty; its copy drops the
  // selection (and PRIMARY with it), as Emacs' cua-mode does.
  rig.select_primary("");
  rig.keyboard.on_chord = [&](const std::string& chord) {
    if (chord != "Control+c") return;
    rig.selections.primary_owner = 0;
    rig.clipboard.take(kApp, "picked");
  };
  auto taken = take_selection(*rig.desktop, editor(), true);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->text, "picked");
  EXPECT_TRUE(taken->selection_cleared);
}

TEST(SelectionCapture, ALateCopyStillGivesTheClipboardBack) {
  struct Case {
    const char* name;
    std::int32_t late_owner;  // who takes the clipboard after the timeout
    std::vector<std::string> written_back;
  };
  const Case cases[] = {
      {"the application's copy lands late", kApp, {"old"}},
      // Another application's copy after the timeout is the user's own.
      {"another application copies", 99, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopRig rig;
    rig.active_window.active_app = editor();
    rig.clipboard.text = "old";
    rig.select(std::nullopt);  // nothing within the wait
    auto taken = take_selection(*rig.desktop, editor(), true);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->method, CaptureMethod::Unreadable);
    EXPECT_EQ(taken->text, "") << "never the stale clipboard";
    EXPECT_FALSE(taken->give_back);

    rig.on_main([&] { rig.clipboard.take(c.late_owner, "picked late"); });
    EXPECT_EQ(rig.clipboard.writes, c.written_back);
    EXPECT_EQ(rig.selections.watchers(), 0u) << "the late watch ends with the change";
  }
}

TEST(SelectionCapture, TheNextCaptureTakesOverWhatALateCopyOwes) {
  DesktopRig rig;
  rig.active_window.active_app = editor();
  rig.clipboard.text = "the user's";
  rig.select(std::nullopt);
  ASSERT_TRUE(take_selection(*rig.desktop, editor(), true));

  // The late copy lands during the second capture's own copy: that capture
  // owes the user's text, not the late copy's.
  rig.select("second");
  auto second = take_selection(*rig.desktop, editor(), true);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "second");
  EXPECT_EQ(second->give_back, "the user's");
  rig.main_thread.drain();
  EXPECT_TRUE(rig.clipboard.writes.empty());
  EXPECT_EQ(rig.selections.watchers(), 0u);
}

// The road back: the page has written the answer and asked for the focus;
// the paste goes to the captured window with that window's keys.
class PasteBack : public ::testing::Test {
 protected:
  void open_from(ports::AppWindow window) {
    rig.active_window.windows = {{window.window, window.pid}};
    rig.active_window.active_app = window;
    rig.clipboard.text = "old";
    rig.select("picked");
    ASSERT_TRUE(open_prompt_window(*rig.desktop, PromptContext{"p", true}));
    rig.main_thread.drain();
    // The prompt window takes the focus; the page writes the answer.
    rig.active_window.active_app = ports::AppWindow{fake::kOwnPid, 0x900, "quillo", "Quillo", true};
    rig.on_main([&] { ASSERT_TRUE(rig.clipboard.write_text("the answer")); });
    rig.journal.clear();
    chords.clear();
    rig.keyboard.on_chord = [this](const std::string& chord) { chords.push_back(chord); };
  }
  Status paste() {
    if (auto st = restore_previous_focus(*rig.desktop); !st) return st;
    return simulate_paste_command(*rig.desktop, "the answer");
  }
  DesktopRig rig;
  std::vector<std::string> chords;
};

TEST_F(PasteBack, EachWindowGetsItsOwnPasteKeys) {
  struct Case {
    ports::AppWindow window;
    std::string chord;
    bool primary_set;
  };
  const Case cases[] = {
      {editor(), "Control+v", false},
      {terminal("gnome-terminal-server", "Gnome-terminal"), "Control+Shift+v", false},
      // xterm pastes PRIMARY with Shift+Insert: PRIMARY holds the answer too.
      {terminal("xterm", "XTerm"), "Shift+Insert", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chord);
    rig.selections.primary_writes.clear();
    open_from(c.window);
    ASSERT_TRUE(paste());
    EXPECT_EQ(chords, (Entries{c.chord}));
    EXPECT_EQ(rig.active_window.active_app->window, c.window.window);
    EXPECT_EQ(rig.clipboard.text, "the answer");
    EXPECT_EQ(rig.selections.primary_writes, c.primary_set ? Entries{"the answer"} : Entries{});
  }
}

TEST_F(PasteBack, NothingIsPastedWhereItWouldGoWrong) {
  struct Case {
    const char* name;
    std::function<void(DesktopRig&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"no input synthesis", [](DesktopRig& r) { r.keyboard.trusted = false; },
       "Accessibility permission required for paste simulation"},
      {"the window never comes back",
       [](DesktopRig& r) { r.active_window.ignores_activation = true; }, kPasteTargetNotFocused},
      {"the copy cleared the selection",
       [](DesktopRig& r) { r.desktop->capture->selection_cleared = true; }, kSelectionCleared},
      {"no input connection", [](DesktopRig& r) { r.keyboard.open_error = "no connection"; },
       "no connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_from(editor());
    c.arrange(rig);
    Status st = paste();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error_message(), c.error);
    EXPECT_TRUE(chords.empty());
    EXPECT_EQ(rig.clipboard.text, "the answer") << "the answer stays on the clipboard";
    rig.keyboard.trusted = true;
    rig.keyboard.open_error.reset();
    rig.active_window.ignores_activation = false;
    rig.desktop->capture->selection_cleared = false;
  }
}

TEST_F(PasteBack, AClipboardTakenMeanwhileGetsTheAnswerBackFirst) {
  open_from(editor());
  rig.keyboard.on_chord = [&](const std::string& chord) {
    chords.push_back(chord + " with " + rig.clipboard.text.value_or("<none>"));
  };
  // While the paste waits for its window, another application takes the
  // clipboard, and then the window comes back.
  std::thread other([&] {
    ASSERT_TRUE(rig.wait_until([&] {
      std::size_t watching = 0;
      rig.on_main([&] { watching = rig.selections.watchers(); });
      return watching > 0;
    }));
    rig.main_thread.post([&] {
      rig.clipboard.take(99, "something else");
      rig.active_window.active_app = editor();
      rig.selections.notify(ports::DesktopChange::ActiveWindow);
    });
  });
  Status st = simulate_paste_command(*rig.desktop, "the answer");
  other.join();
  ASSERT_TRUE(st) << st.error_message();
  EXPECT_EQ(chords, (Entries{"Control+v with the answer"}));
}

TEST_F(PasteBack, APendingCopyIsDeliveredBeforeThePaste) {
  for (bool lands : {false, true}) {
    SCOPED_TRACE(lands ? "lands while the paste waits" : "never lands");
    DesktopRig fresh;
    DesktopRig& r = fresh;
    std::vector<std::string> sent;
    // The copy of the open times out: the application has not taken it yet.
    r.active_window.windows = {{0x700, kApp}};
    r.active_window.active_app = editor();
    r.clipboard.text = "old";
    r.select(std::nullopt);
    ASSERT_TRUE(open_prompt_window(*r.desktop, PromptContext{"p", true}));
    r.main_thread.drain();
    r.on_main([&] { ASSERT_TRUE(r.clipboard.write_text("the answer")); });
    r.keyboard.on_chord = [&](const std::string& chord) {
      sent.push_back(chord + " with " + r.clipboard.text.value_or("<none>"));
    };
    std::thread late;
    if (lands) {
      late = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        r.main_thread.post([&] { r.clipboard.take(kApp, "the selection, late"); });
      });
    }
    Status st = simulate_paste_command(*r.desktop, "the answer");
    if (late.joinable()) late.join();
    if (!lands) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error_message(), kPasteCopyPending);
      EXPECT_TRUE(sent.empty());
      continue;
    }
    // The user's text goes back when the copy lands, then the answer is
    // written again and pasted.
    ASSERT_TRUE(st) << st.error_message();
    EXPECT_EQ(sent, (Entries{"Control+v with the answer"}));
    EXPECT_EQ(r.clipboard.writes, (Entries{"the answer", "old", "the answer"}));
  }
}

TEST(SelectionCapture, FailsOnlyWhenTheMainThreadIsGone) {
  DesktopRig rig;
  rig.clipboard.text = "old";
  rig.select("picked");
  // The first read and the permission query get through; the watch and the
  // copy do not.
  rig.main_thread.close_after(2);
  auto captured = take_selection(*rig.desktop, std::nullopt, true);
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error_message(),
            "Failed to reach the main thread: the application is shutting down");
  EXPECT_TRUE(rig.clipboard.writes.empty());
}

}  // namespace
}  // namespace quillo::testing
