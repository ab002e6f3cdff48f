// The road where only the focused client reads the selections (Wayland):
// the capture after our window has the focus, the paste after the
// compositor hands it back, and the command that stands in for a shortcut.
#include <gtest/gtest.h>

#include "core/copy_paste/focus_handover.hpp"
#include "core/focus/focus.hpp"
#include "core/prompt_window/prompt_window.hpp"
#include "core/shortcuts/command_trigger.hpp"
#include "desktop/desktop_rig.hpp"

namespace quillo::testing {
namespace {
using Entries = std::vector<std::string>;

constexpr ports::DesktopTraits kWayland{.shortcuts = ports::ShortcutMode::Command,
                                        .selection_needs_focus = true,
                                        .compositor_places_windows = true};

// A compositor: the shown prompt window gets the focus, and when it hides
// the focus goes back to the text application. Nobody tells the program
// which window that is.
struct WaylandRig : DesktopRig {
  explicit WaylandRig(bool gives_focus = true) {
    platform->desktop_traits = kWayland;
    active_window.active_app = std::nullopt;  // another client: unknown
    window.after_step = [this, gives_focus](const std::string& step) {
      if (step == "focus" && gives_focus) {
        active_window.active_app = ports::AppWindow{1, window.window_id, "quillo", "Quillo", true};
      } else if (step == "hide") {
        active_window.active_app = std::nullopt;
      } else {
        return;
      }
      selections.notify(ports::DesktopChange::ActiveWindow);
    };
    keyboard.on_chord = [this](const std::string& chord) { chords.push_back(chord); };
  }
  Json payload() { return events.emitted().back().second; }
  Entries chords;
};

TEST(FocusRoad, CapturesPrimaryAfterTheWindowHasTheFocusAndLeavesTheClipboardAlone) {
  WaylandRig rig;
  rig.clipboard.text = "the user's clipboard";
  rig.select_primary("picked");

  ASSERT_TRUE(open_prompt_window(*rig.desktop, PromptContext{"p1", true}));
  rig.main_thread.drain();

  EXPECT_EQ(rig.payload(),
            (Json{{"prompt_id", "p1"}, {"source", "clipboard"}, {"content", "picked"}}));
  // Shown and focused before the read; never moved, never a copy keystroke.
  EXPECT_EQ(rig.journal.entries(), (Entries{"style", "show", "focus"}));
  EXPECT_TRUE(rig.chords.empty());
  EXPECT_TRUE(rig.clipboard.writes.empty());
  EXPECT_EQ(rig.clipboard.text, "the user's clipboard");
}

TEST(FocusRoad, WithoutAFreshSelectionTheClipboardTextOpens) {
  struct Case {
    const char* name;
    bool gives_focus;
    std::optional<std::string> primary;
    bool primary_is_ours;
    bool use_selected_text;
  };
  const Case cases[] = {
      {"nothing selected", true, std::nullopt, false, true},
      {"an empty selection", true, "", false, true},
      {"our own page's selection", true, "stale", true, true},
      {"the window never got the focus", false, "picked", false, true},
      {"a prompt that takes no selection", true, "picked", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaylandRig rig(c.gives_focus);
    rig.clipboard.text = "from the clipboard";
    if (c.primary) rig.select_primary(*c.primary);
    if (c.primary_is_ours) rig.selections.primary_owner = fake::kOwnPid;

    ASSERT_TRUE(open_prompt_window(*rig.desktop, PromptContext{"p1", c.use_selected_text}));
    rig.main_thread.drain();
    EXPECT_EQ(rig.payload()["content"], "from the clipboard");
    EXPECT_FALSE(rig.payload().contains("notice"));
    EXPECT_TRUE(rig.clipboard.writes.empty());
  }
}

TEST(FocusRoad, PasteHidesTheWindowThenSendsControlVToWhateverHasTheFocus) {
  WaylandRig rig;
  rig.on_main([&] { (void)rig.window.focus(); });
  rig.journal.clear();

  ASSERT_TRUE(restore_previous_focus(*rig.desktop));
  ASSERT_TRUE(simulate_paste_command(*rig.desktop, "the answer"));
  rig.main_thread.drain();

  // No window activated (nothing to activate on Wayland), the clipboard
  // neither read nor written again: the page wrote it while focused.
  EXPECT_TRUE(rig.active_window.activated.empty());
  EXPECT_EQ(rig.chords, (Entries{"Control+v"}));
  EXPECT_TRUE(rig.clipboard.writes.empty());
  EXPECT_EQ(rig.journal.entries().front(), "hide");
}

TEST(FocusRoad, ThePasteWaitsWhileTheWindowStillHearsTheUsersModifiers) {
  WaylandRig rig;
  rig.on_main([&] { (void)rig.window.focus(); });
  rig.journal.clear();
  // The Shift of Shift+Enter, let go a moment after the paste began.
  bool held = true;
  int asked = 0;
  rig.keyboard.holds_modifiers = [&] {
    if (held && ++asked == 1) {
      rig.main_thread.post([&] {
        held = false;
        rig.selections.notify(ports::DesktopChange::Modifiers);
      });
    }
    return held;
  };
  bool hidden_while_held = false;
  auto compositor = rig.window.after_step;
  rig.window.after_step = [&](const std::string& step) {
    if (step == "hide") hidden_while_held = held;
    compositor(step);
  };

  ASSERT_TRUE(restore_previous_focus(*rig.desktop));
  ASSERT_TRUE(simulate_paste_command(*rig.desktop, "the answer"));
  rig.main_thread.drain();
  EXPECT_GE(asked, 1);
  EXPECT_FALSE(hidden_while_held);
  EXPECT_EQ(rig.chords, (Entries{"Control+v"}));
}

TEST(FocusRoad, WithoutKeysTheWindowStaysUpAndSaysHowToPaste) {
  WaylandRig rig;
  rig.keyboard.trusted = false;
  rig.on_main([&] { (void)rig.window.focus(); });
  rig.journal.clear();

  Status restored = restore_previous_focus(*rig.desktop);
  Status pasted = simulate_paste_command(*rig.desktop, "the answer");
  ASSERT_FALSE(restored);
  ASSERT_FALSE(pasted);
  EXPECT_EQ(restored.error_message(), kPasteByHand);
  EXPECT_EQ(pasted.error_message(), kPasteByHand);
  EXPECT_TRUE(rig.journal.entries().empty());  // never hidden by the core
  EXPECT_TRUE(rig.chords.empty());
}

TEST(FocusRoad, AWindowThatKeepsTheFocusGetsNoKeys) {
  WaylandRig rig;
  rig.on_main([&] { (void)rig.window.focus(); });
  rig.window.after_step = nullptr;  // hiding does not move the focus

  Status pasted = simulate_paste_command(*rig.desktop, "the answer");
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error_message(), kPromptKeptFocus);
  EXPECT_TRUE(rig.chords.empty());
}

TEST(CommandTrigger, ContextOfTheNamedPrompt) {
  const Json prompts = Json::array({
      Json{{"id", "keeps"}, {"name", "Fix grammar"}, {"useSelectedText", true}},
      Json{{"id", "typed"}, {"name", "Typed"}, {"useSelectedText", false}},
      Json{{"id", "unset"}, {"name", "keeps"}},
      "not a prompt",
  });
  struct Case {
    std::optional<std::string> id;
    std::optional<Json> list;
    std::optional<PromptContext> expected;
  };
  const Case cases[] = {
      {std::nullopt, prompts, std::nullopt},  // the universal shortcut's command
      {"keeps", prompts, PromptContext{"keeps", true}},
      {"typed", prompts, PromptContext{"typed", false}},
      {"unset", prompts, PromptContext{"unset", true}},
      {"Typed", prompts, PromptContext{"typed", false}},  // by its name
      {"keeps", prompts, PromptContext{"keeps", true}},   // an id wins over a name
      {"gone", prompts, PromptContext{"gone", true}},     // the page judges the id
      {"typed", std::nullopt, PromptContext{"typed", true}},
      {"typed", Json("corrupt"), PromptContext{"typed", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.value_or("<none>"));
    EXPECT_EQ(shortcuts::command_context(c.id, c.list), c.expected);
  }
}

TEST(CommandTrigger, RunsTheOpenFlowOnAWorker) {
  WaylandRig rig;
  rig.select_primary("picked");
  rig.store.set("prompts.json", "prompts",
                Json::array({Json{{"id", "typed"}, {"useSelectedText", false}}}));
  rig.clipboard.text = "clip";

  shortcuts::open_prompt_from_command(*rig.desktop, "typed");
  ASSERT_TRUE(rig.wait_until([&] { return !rig.events.emitted().empty(); }));
  EXPECT_EQ(rig.payload(),
            (Json{{"prompt_id", "typed"}, {"source", "clipboard"}, {"content", "clip"}}));
}

}  // namespace
}  // namespace quillo::testing
