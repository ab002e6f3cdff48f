// The copy/paste keystrokes and the selection capture against the fake
// desktop.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/common/timing.hpp"
#include "core/copy_paste/copy_paste.hpp"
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
    Entries tail;  // journal from the settle pause on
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
    auto settle = std::find(all.begin(), all.end(), paced({"settle"}).front());
    EXPECT_EQ(Entries(settle, all.end()), c.tail) << "failing event " << c.failing_event;
  }
}

TEST(Keystrokes, PasteCommandChecksPermissionAndReturnsBeforeTheKeystroke) {
  DesktopRig rig;
  rig.keyboard.trusted = false;
  Status refused = simulate_paste_command(*rig.desktop);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error_message(), "Accessibility permission required for paste simulation");
  rig.main_thread.drain();
  EXPECT_TRUE(rig.journal.entries().empty());

  rig.keyboard.trusted = true;
  rig.keyboard.open_error = "no input connection";
  ASSERT_TRUE(simulate_paste_command(*rig.desktop));
  rig.main_thread.drain();
  // The keystroke's own failure is only a line on standard error.
  EXPECT_TRUE(rig.has_line("err: Failed to simulate paste: no input connection"));

  rig.main_thread.close_after(1);  // the permission query gets through, the paste does not
  Status closed = simulate_paste_command(*rig.desktop);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error_message(),
            "Failed to reach the main thread: the application is shutting down");
}

struct CaptureCase {
  const char* name;
  std::optional<std::string> previous;  // clipboard before the copy
  std::optional<std::string> copied;    // what the copy puts there (unset: nothing)
  bool copy;
  bool trusted;
  std::string captured;
  bool timeout_line;
  Entries written_back;
  bool keystroke_sent;
  bool copy_offers_no_text = false;  // the copy takes the clipboard, with no text
};

TEST(SelectionCapture, Outcomes) {
  const CaptureCase cases[] = {
      {"selection copied", "old", "picked", true, true, "picked", false, {"old"}, true},
      {"nothing selected", "old", std::nullopt, true, true, "old", true, {}, true},
      {"selection equals clipboard", "same", "same", true, true, "same", true, {}, true},
      // An empty copy is no selection, but it did wipe the user's text.
      {"empty copy", "old", "", true, true, "old", true, {"old"}, true},
      {"copy offers no text", "old", std::nullopt, true, true, "old", true, {"old"}, true, true},
      {"copy offers no text, no previous text",
       std::nullopt,
       std::nullopt,
       true,
       true,
       "",
       true,
       {},
       true,
       true},
      {"no previous text", std::nullopt, "picked", true, true, "picked", false, {}, true},
      {"no previous text, no change", std::nullopt, std::nullopt, true, true, "", true, {}, true},
      {"untrusted", "old", "picked", true, false, "old", false, {}, false},
      {"copy not wanted", "old", "picked", false, true, "old", false, {}, false},
  };
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopRig rig;
    rig.clipboard.text = c.previous;
    rig.keyboard.trusted = c.trusted;
    if (c.copy_offers_no_text) {
      rig.select_without_text();
    } else {
      rig.select(c.copied);
    }

    auto captured = capture_selection(*rig.desktop, c.copy);
    ASSERT_TRUE(captured) << captured.error_message();
    EXPECT_EQ(*captured, c.captured);
    EXPECT_EQ(rig.has_line("out: Timeout waiting for clipboard update, using old clipboard"),
              c.timeout_line);
    EXPECT_EQ(rig.clipboard.writes, c.written_back);
    Entries entries = rig.journal.entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "click c"), c.keystroke_sent ? 1 : 0);
    if (c.timeout_line) {
      // The wait is bounded: exactly the poll count, one pause each.
      EXPECT_EQ(rig.clipboard.reads, 1 + 20);
    }
  }
}

TEST(SelectionCapture, FailsOnlyWhenTheCopyCannotBePosted) {
  DesktopRig rig;
  rig.clipboard.text = "old";
  rig.select("picked");
  // The first read and the permission query get through; the copy does not.
  rig.main_thread.close_after(2);
  auto captured = capture_selection(*rig.desktop, true);
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error_message(),
            "Failed to reach the main thread: the application is shutting down");
  EXPECT_TRUE(rig.clipboard.writes.empty());
}

}  // namespace
}  // namespace quillo::testing
