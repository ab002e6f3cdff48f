// The open flow, the pending slot and the placement maths.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "core/common/timing.hpp"
#include "core/prompt_window/prompt_window.hpp"
#include "desktop/desktop_rig.hpp"

namespace quillo::testing {
namespace {
using Entries = std::vector<std::string>;

using ports::Monitor;
using ports::Point;
using ports::Rect;

// One trigger and what it must yield. The rig holds two different texts, "old" in the clipboard
// and "picked" in the selection, so the expected content tells which of them the flow read, and
// keystroke tells whether a copy had to be sent to read it. An empty context is the shortcut that
// names no prompt: its payload has an empty prompt_id and the source "manual".
struct FlowCase {
  const char* name;
  std::optional<PromptContext> context;
  OpenPromptPayload expected;
  bool keystroke;
};

TEST(OpenFlow, PayloadsForEachTrigger) {
  const FlowCase cases[] = {
      {"global shortcut", std::nullopt, {"", "manual", "picked"}, true},
      {"prompt with capture", PromptContext{"p1", true}, {"p1", "clipboard", "picked"}, true},
      {"prompt without capture", PromptContext{"p1", false}, {"p1", "clipboard", "old"}, false},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopRig rig;
    rig.clipboard.text = "old";
    rig.select("picked");
    rig.active_window.active_app = PreviousWindow{4242, 0x2a00007};
    rig.screens.list = {Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
    rig.screens.pointer_at = {100, 100};

    ASSERT_TRUE(open_prompt_window(*rig.desktop, c.context));
    rig.main_thread.drain();

    auto emitted = rig.events.emitted();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].first, "open_prompt");
    EXPECT_EQ(emitted[0].second, to_json(c.expected));
    // Spelled out as well, because to_json on both sides would hide a renamed key.
    EXPECT_EQ(emitted[0].second, (Json{{"prompt_id", c.expected.prompt_id},
                                       {"source", c.expected.source},
                                       {"content", c.expected.content}}));
    // take() empties the slot: the first call returns the payload the event carried, the second
    // finds nothing.
    EXPECT_EQ(rig.desktop->pending->take(), c.expected);
    EXPECT_EQ(rig.desktop->pending->take(), std::nullopt);
    ASSERT_TRUE(rig.previous_window());
    EXPECT_EQ(rig.previous_window()->pid, 4242);
    EXPECT_EQ(rig.previous_window()->window, 0x2a00007u);
    auto entries = rig.journal.entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "click c"), c.keystroke ? 1 : 0);
    // Styled, centred, shown, focused, in that order, after the capture;
    // the pause before the clipboard is given back runs beside them.
    auto style = std::find(entries.begin(), entries.end(), "style");
    // Without a "style" entry the search ends at end(), the copy stays empty and the comparison
    // fails. The expected position centres the window on 1920x1080: x = (1920 - 700) / 2 = 610,
    // while y = 301 leaves 1080 - 2 * 301 = 478 for the height.
    Entries window_steps;
    std::copy_if(style, entries.end(), std::back_inserter(window_steps),
                 [](const std::string& e) { return !e.starts_with("sleep "); });
    EXPECT_EQ(window_steps, (Entries{"style", "move 610,301", "show", "focus"}));
    EXPECT_TRUE(rig.has_line("out: we found the prompt window!"));
    // The user's clipboard is given back when the copy replaced it.
    EXPECT_EQ(rig.clipboard.text, "old");
  }
}

// A missing window is rebuilt within the flow instead of failing it. It is created hidden, since
// showing it is a later step, and the event still goes out once.
TEST(OpenFlow, RecreatesAMissingWindowAndStillDelivers) {
  DesktopRig rig;
  rig.window.present = false;
  rig.clipboard.text = "text";
  ASSERT_TRUE(open_prompt_window(*rig.desktop, PromptContext{"p", false}));
  rig.main_thread.drain();
  EXPECT_TRUE(rig.has_line("err: Prompt window not found, creating it"));
  ASSERT_TRUE(rig.window.created_with);
  EXPECT_EQ(rig.window.created_with->label, "prompt");
  EXPECT_EQ(rig.window.created_with->page, "prompt.html");
  EXPECT_EQ(rig.window.created_with->width, 700);
  EXPECT_EQ(rig.window.created_with->height, 450);
  EXPECT_FALSE(rig.window.created_with->resizable);
  EXPECT_FALSE(rig.window.created_with->visible);
  auto entries = rig.journal.entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(), "create");
  EXPECT_EQ(rig.events.emitted().size(), 1u);
}

// How much is left behind depends on how far the flow came. The payload is stored before the
// window is created, so a failed creation leaves it to be taken; a failed copy stops earlier, with
// nothing stored; later errors are printed and the flow goes on.
TEST(OpenFlow, FailuresAndWhatTheyLeaveBehind) {
  {
    SCOPED_TRACE("window cannot be created: flow fails, payload already stored");
    DesktopRig rig;
    rig.window.present = false;
    rig.window.failures["create"] = "no display";
    Status st = open_prompt_window(*rig.desktop, PromptContext{"p", false});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error_message(), "no display");
    EXPECT_TRUE(rig.events.emitted().empty());
    EXPECT_TRUE(rig.desktop->pending->take().has_value());
  }
  {
    SCOPED_TRACE("copy cannot be posted: no payload, no window, no event");
    DesktopRig rig;
    rig.clipboard.text = "old";
    // capture of the focused window, first read, permission query
    rig.main_thread.close_after(3);
    ASSERT_FALSE(open_prompt_window(*rig.desktop, std::nullopt));
    EXPECT_FALSE(rig.desktop->pending->take().has_value());
    EXPECT_TRUE(rig.events.emitted().empty());
  }
  {
    SCOPED_TRACE("emit and main-thread steps fail: printed, flow succeeds");
    DesktopRig rig;
    rig.events.error = "bus gone";
    rig.window.failures["show"] = "unmapped";
    rig.screens.fail = true;
    ASSERT_TRUE(open_prompt_window(*rig.desktop, PromptContext{"p", false}));
    rig.main_thread.drain();
    EXPECT_TRUE(rig.has_line("err: Failed to emit open_prompt event: bus gone"));
    EXPECT_TRUE(rig.has_line(
        "err: Failed to configure prompt window for fullscreen: Failed to get screens"));
    EXPECT_TRUE(rig.has_line("err: Failed to show prompt window: unmapped"));
    auto entries = rig.journal.entries();
    // Focusing is still tried after both the placement and the show have failed.
    EXPECT_NE(std::find(entries.begin(), entries.end(), "focus"), entries.end());
  }
}

// The second open stores "no window" over window 11, so a later restore cannot go to a window from
// an earlier open. These opens pass a PromptContext; the next test passes a Trigger, where a press
// without a window can keep the first capture.
TEST(OpenFlow, NoFocusedWindowOverwritesTheEarlierCapture) {
  DesktopRig rig;
  rig.active_window.active_app = PreviousWindow{1, 11};
  ASSERT_TRUE(open_prompt_window(*rig.desktop, PromptContext{"p", false}));
  rig.active_window.active_app.reset();
  ASSERT_TRUE(open_prompt_window(*rig.desktop, PromptContext{"p", false}));
  EXPECT_FALSE(rig.previous_window().has_value());
}

// A second press that belongs to the first: the same window (or none,
// while the focus moves to ours) before the first open finished or within a
// double press of it. Anything else captures afresh.
TEST(OpenFlow, ASecondPressSoonAfterTheFirstShowsTheSameSelection) {
  using std::chrono::steady_clock;
  const PreviousWindow source{4242, 0x2a};
  struct Case {
    const char* name;
    std::optional<PreviousWindow> second_active;
    // Added to the clock reading of the second press, so the case past the double press window
    // needs no sleep.
    steady_clock::duration after_first;
    std::string content;
    std::uint64_t paste_into;
  };
  const Case cases[] = {
      {"the same window at once", source, {}, "first", 0x2a},
      {"no window: the focus is on its way", std::nullopt, {}, "first", 0x2a},
      {"the same window after a double press", source,
       timing::kDoublePressWindow + std::chrono::milliseconds(50), "second", 0x2a},
      {"another window", PreviousWindow{5, 0x50}, {}, "second", 0x50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopRig rig;
    // Gives the fake desktop and the trigger the same active window, and takes the next serial
    // from the desktop's own counter. active_known stays true for an empty window too: that case
    // means "no window", not "could not tell".
    auto press = [&](std::optional<PreviousWindow> active, steady_clock::duration later) {
      rig.active_window.active_app = active;
      Trigger trigger;
      trigger.active = active;
      trigger.active_known = true;
      trigger.serial = ++rig.desktop->capture->triggers;
      trigger.at = steady_clock::now() + later;
      return open_prompt_window(*rig.desktop, std::move(trigger));
    };
    rig.select("first");
    ASSERT_TRUE(press(source, {}));
    // The selection changes between the presses, so "first" in the second event can only come from
    // the earlier capture; a fresh one gives "second".
    rig.select("second");
    ASSERT_TRUE(press(c.second_active, c.after_first));
    rig.main_thread.drain();
    auto emitted = rig.events.emitted();
    // Sharing a capture does not merge the opens: both presses emit their event.
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(emitted[1].second["content"], c.content);
    ASSERT_TRUE(rig.previous_window());
    EXPECT_EQ(rig.previous_window()->window, c.paste_into);
  }
}

struct PlacementCase {
  const char* name;
  std::vector<Monitor> monitors;
  Point pointer;
  double width, height;
  // Empty when no monitor has the pointer.
  std::optional<Point> expected;
};

// The frame decides which monitor has the pointer, the work area where the window goes. In the
// first case x = 1920 + (1280 - 700) / 2 = 2210 and y = (1024 - 450) / 2 = 287; below the panel y
// = 32 + (1048 - 450) / 2 = 331. The point 2500,1050 is outside because the second monitor ends at
// y = 1024. The oversized window starts at 1920 + (1280 - 1480) / 2 = 1820.
TEST(Placement, CentresOnTheWorkAreaOfTheMonitorUnderThePointer) {
  const Monitor left{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}};  // top panel
  const Monitor right{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}};
  const PlacementCase cases[] = {
      {"inside the second monitor", {left, right}, {2500, 500}, 700, 450, Point{2210, 287}},
      {"inside the first, panel honoured", {left, right}, {10, 10}, 700, 450, Point{610, 331}},
      // x = 1920 lies on both frames' edges: the first listed wins.
      {"on the shared border", {left, right}, {1920, 500}, 700, 450, Point{610, 331}},
      {"on the shared border, other order", {right, left}, {1920, 500}, 700, 450, Point{2210, 287}},
      {"on the outer bottom-right corner", {left}, {1920, 1080}, 700, 450, Point{610, 331}},
      {"outside every monitor", {left, right}, {2500, 1050}, 700, 450, std::nullopt},
      {"no monitors", {}, {0, 0}, 700, 450, std::nullopt},
      // Larger than the work area: overhangs equally, no clamping.
      {"window larger than the work area", {right}, {2000, 10}, 1480, 1224, Point{1820, -100}},
  };
  for (const PlacementCase& c : cases) {
    EXPECT_EQ(centered_position(c.monitors, c.pointer, c.width, c.height), c.expected) << c.name;
  }
}

TEST(Placement, PointerOutsideEveryMonitorLeavesTheWindowWhereItIs) {
  DesktopRig rig;
  rig.screens.list = {Monitor{{0, 0, 800, 600}, {0, 0, 800, 600}}};
  rig.screens.pointer_at = {-5, 10};
  // Starts as an error, so the test fails if the call did not run. With x = -5 left of the frame
  // the call still succeeds: it styles the window and makes no move.
  Status st = make_error("not run");
  rig.on_main([&] { st = configure_floating_prompt_window(*rig.desktop); });
  ASSERT_TRUE(st);
  EXPECT_EQ(rig.journal.entries(), (Entries{"style"}));
}

}  // namespace
}  // namespace quillo::testing
