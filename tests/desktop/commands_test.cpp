// The desktop commands as a window calls them: through the dispatcher, with
// its argument checks.
#include <gtest/gtest.h>

#include <future>

#include "core/app/permissions.hpp"
#include "core/shortcuts/command_trigger.hpp"
#include "desktop/desktop_rig.hpp"

namespace quillo::testing {
namespace {

// Sends commands through a real dispatcher, command table and default permissions, with the fake
// platform underneath. A test sets up the rig's fakes, uses call() as the page would, then reads
// the answer and what the fakes recorded.
class DesktopCommands : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the dispatcher is given the table while it is
  // still empty and the commands are registered afterwards. Starting the shortcuts goes through
  // on_main, which drains the main thread, so it is finished before a test begins.
  DesktopCommands() {
    register_desktop_commands(table, rig.desktop);
    rig.on_main([&] { start_shortcuts(rig.desktop); });
  }

  // Dispatches as the window labelled "prompt" and turns the callback's answer into a return
  // value. Leaving out args sends a JSON null.
  CommandResult call(const std::string& command, Json args = nullptr) {
    // Shared with the callback, because an answer that comes after the wait below has given up
    // must still find a live promise to set.
    auto done = std::make_shared<std::promise<CommandResult>>();
    auto answer = done->get_future();
    dispatcher.dispatch(Call{"prompt", command, std::move(args), nullptr},
                        [done](CommandResult r) { done->set_value(std::move(r)); });
    // A command that never answers becomes an ordinary error after five seconds instead of hanging
    // the test run.
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      return make_error("no answer");
    }
    return answer.get();
  }

  // Declared first because the dispatcher below is built from its worker pool and main thread.
  // Destruction runs in reverse, so the dispatcher goes before the table, the permissions and the
  // rig.
  DesktopRig rig;
  CommandTable table;
  Permissions permissions = Permissions::application_defaults();
  Dispatcher dispatcher{table, permissions, rig.workers, rig.main_thread};
};

TEST_F(DesktopCommands, TheRecordersHoldAndReleaseTheShortcutsForTheirWindow) {
  // Synchronous, so that a page's hold and release keep their order.
  for (const char* name : {"suspend_shortcuts_command", "resume_shortcuts_command"}) {
    const CommandDef* def = table.find(name);
    ASSERT_TRUE(def) << name;
    EXPECT_EQ(def->family, "core");
    EXPECT_EQ(def->kind, CommandKind::Sync);
  }
  // The call waits on the main thread itself, so an answer that depended on a later main-thread
  // task could not arrive and would end as "no answer". ASSERT_TRUE leaves only the lambda on
  // failure; the test then goes on to the next check.
  rig.on_main([&] { ASSERT_TRUE(call("suspend_shortcuts_command")); });
  EXPECT_TRUE(rig.hotkeys.suspended);
  // The calling window ("prompt" here) is the holder: the main window
  // leaving does not end it, the prompt window leaving does.
  rig.on_main([&] { on_window_left(rig.desktop, "main"); });
  EXPECT_TRUE(rig.hotkeys.suspended);
  rig.on_main([&] { ASSERT_TRUE(call("resume_shortcuts_command")); });
  EXPECT_FALSE(rig.hotkeys.suspended);
}

TEST_F(DesktopCommands, OpenThenTakePendingPrompt) {
  rig.clipboard.text = "clip";
  rig.select("sel");
  // No context and a null context both behave like the global shortcut.
  for (Json args : {Json(nullptr), Json{{"context", nullptr}}}) {
    auto opened = call("open_prompt_window", args);
    ASSERT_TRUE(opened) << opened.error_message();
    EXPECT_EQ(*opened, Json(nullptr));
    auto taken = call("take_pending_prompt");
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, (Json{{"prompt_id", ""}, {"source", "manual"}, {"content", "sel"}}));
    // Taking the prompt empties the slot: a second take answers null, not the same prompt again.
    EXPECT_EQ(*call("take_pending_prompt"), Json(nullptr));
  }

  auto with_context = call("open_prompt_window",
                           Json{{"context", {{"prompt_id", "p"}, {"use_selected_text", false}}}});
  ASSERT_TRUE(with_context);
  // The two opens above copied "sel" over the clipboard, so reading "clip" here also shows that
  // the earlier text was given back.
  EXPECT_EQ(*call("take_pending_prompt"),
            (Json{{"prompt_id", "p"}, {"source", "clipboard"}, {"content", "clip"}}));
}

// Each message names the command and the argument, and for nested data also the field or the
// element's index. Top-level arguments are written in camelCase (useSelectedText) but the fields
// inside context in snake_case (use_selected_text), so the two spellings cannot be swapped.
TEST_F(DesktopCommands, ArgumentErrors) {
  const std::tuple<const char*, Json, const char*> cases[] = {
      {"register_prompt_shortcut_command", Json{{"promptId", "p"}, {"shortcut", "Alt+K"}},
       "Command register_prompt_shortcut_command missing required argument useSelectedText"},
      {"register_global_shortcut_command", Json{{"shortcut", 5}},
       "Command register_global_shortcut_command: invalid argument shortcut: expected a string, "
       "got integer"},
      {"open_prompt_window", Json{{"context", {{"prompt_id", "p"}}}},
       "Command open_prompt_window: invalid argument context: \"use_selected_text\" must be a "
       "boolean"},
      {"update_tray_prompts", Json{{"prompts", {{{"id", "a"}}}}},
       "Command update_tray_prompts: invalid argument prompts: element 0 needs a string \"name\""},
  };
  for (const auto& [command, args, message] : cases) {
    auto result = call(command, args);
    ASSERT_FALSE(result) << command;
    EXPECT_EQ(result.error_message(), message);
  }
  // Nothing ran: no registration, no window work.
  EXPECT_TRUE(rig.hotkeys.registered.empty());
  EXPECT_TRUE(rig.journal.entries().empty());
}

TEST_F(DesktopCommands, ResultsAndErrorsReachTheWindow) {
  // No prompt window has been opened in this test, so no earlier window has been remembered.
  EXPECT_EQ(call("restore_previous_focus").error_message(), "No previous window to restore");
  ASSERT_TRUE(call("register_prompt_shortcut_command",
                   Json{{"promptId", "p"}, {"shortcut", "Alt+K"}, {"useSelectedText", true}}));
  EXPECT_EQ(*call("unregister_prompt_shortcut_command", Json{{"promptId", "p"}}), Json(nullptr));
  EXPECT_EQ(*call("refresh_all_shortcuts_command"), Json(nullptr));
  rig.keyboard.trusted = false;
  EXPECT_EQ(call("simulate_paste_command").error_message(),
            "Accessibility permission required for paste simulation");
}

// What the pages word their advice by: the session's way with keys, the
// desktop and the program a bound key runs.
TEST_F(DesktopCommands, ShortcutModeSaysHowKeysReachTheProgram) {
  // An untouched rig reports the defaults: keys are grabbed, and the desktop and program are
  // empty.
  EXPECT_EQ(*call("shortcut_mode_command"),
            (Json{{"mode", "grabbed"}, {"desktop", ""}, {"program", ""}, {"canAdd", false}}));
  // Changed after the services were built, so the command has to read the mode at the time of the
  // call.
  rig.platform->desktop_traits.shortcuts = ports::ShortcutMode::Command;
  rig.desktop->desktop_name = "sway";
  rig.desktop->program_path = "/opt/quillo/bin/quillo";
  // Command mode alone does not make canAdd true, since no custom shortcuts port is set here; the
  // next test sets one and gets true.
  EXPECT_EQ(*call("shortcut_mode_command"), (Json{{"mode", "command"},
                                                  {"desktop", "sway"},
                                                  {"program", "/opt/quillo/bin/quillo"},
                                                  {"canAdd", false}}));
  rig.platform->desktop_traits.shortcuts = ports::ShortcutMode::Portal;
  EXPECT_EQ(call("shortcut_mode_command")->at("mode"), "portal");
}

// The desktop's custom shortcuts, as the port is told of them.
class RecordedCustomShortcuts final : public ports::CustomShortcuts {
 public:
  // Accepts every shortcut and keeps it in call order, so a request refused earlier shows up as a
  // missing entry.
  Status set(const ports::CustomShortcut& shortcut) override {
    added.push_back(shortcut);
    return ok_status();
  }
  std::vector<ports::CustomShortcut> added;
};

// The command a desktop key runs is made by the core from the program's
// path and a checked prompt id: a page names the key and the prompt only.
TEST_F(DesktopCommands, AddingAKeyToTheDesktopBindsItToTheOpenCommand) {
  const auto add = [&](Json args) { return call("add_desktop_shortcut_command", std::move(args)); };
  EXPECT_EQ(add({{"shortcut", "Ctrl+K"}}).error_message(),
            "This desktop's shortcuts cannot be set from Quillo");

  RecordedCustomShortcuts desktop_keys;
  rig.desktop->custom_shortcuts = &desktop_keys;
  // The space in this path is what makes the quotes in the expected command lines necessary.
  rig.desktop->program_path = "/home/ann/My Apps/quillo";
  rig.platform->desktop_traits.shortcuts = ports::ShortcutMode::Command;
  EXPECT_EQ(call("shortcut_mode_command")->at("canAdd"), true);

  ASSERT_TRUE(add({{"shortcut", "CommandOrControl+Shift+Space"}}));
  ASSERT_TRUE(add({{"shortcut", "Alt+K"}, {"promptId", "3f2a-9c"}, {"label", "Fix grammar"}}));
  ASSERT_EQ(desktop_keys.added.size(), 2u);
  // Without a promptId the entry gets the fixed id and the plain name. With one, the id becomes
  // "prompt-" plus the prompt id, and the label follows "Quillo: " in the name.
  EXPECT_EQ(desktop_keys.added[0].id, "open-prompt");
  EXPECT_EQ(desktop_keys.added[0].name, "Quillo");
  EXPECT_EQ(desktop_keys.added[0].command, "'/home/ann/My Apps/quillo' --open-prompt");
  EXPECT_EQ(desktop_keys.added[0].accelerator.to_string(), "CommandOrControl+Shift+Space");
  EXPECT_EQ(desktop_keys.added[1].id, "prompt-3f2a-9c");
  EXPECT_EQ(desktop_keys.added[1].name, "Quillo: Fix grammar");
  EXPECT_EQ(desktop_keys.added[1].command,
            "'/home/ann/My Apps/quillo' --open-prompt --prompt 3f2a-9c");

  // Nothing a page sends reaches the command line unchecked.
  EXPECT_EQ(add({{"shortcut", "Alt+K"}, {"promptId", "x; rm -rf ~"}}).error_message(),
            "Invalid prompt id: x; rm -rf ~");
  EXPECT_EQ(add({{"shortcut", "Ctrl+Nope"}}).error_message(),
            "Invalid shortcut 'Ctrl+Nope': unknown key or modifier 'Nope'");
  // Both refused requests stopped before reaching the port, so only the two accepted keys are
  // there.
  EXPECT_EQ(desktop_keys.added.size(), 2u);
  // The fixture outlives desktop_keys, so the pointer is cleared before that local goes away.
  rig.desktop->custom_shortcuts = nullptr;
}

// A plain path stays bare, and an empty one falls back to the name quillo. Others go in single
// quotes, where $HOME is not expanded. A single quote inside the path closes the quoting, adds an
// escaped quote and reopens it, which turns it's into 'it'\''s'.
TEST(OpenPromptCommandLine, QuotesWhatAShellWouldSplit) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/quillo", "/usr/bin/quillo --open-prompt"},
      {"", "quillo --open-prompt"},
      {"/opt/it's/quillo", "'/opt/it'\\''s/quillo' --open-prompt"},
      {"/a b/$HOME", "'/a b/$HOME' --open-prompt"},
  };
  for (const auto& [program, line] : cases) {
    EXPECT_EQ(shortcuts::open_prompt_command_line(program, std::nullopt), line) << program;
  }
}

TEST_F(DesktopCommands, TrayHostSaysWhetherTheIconShows) {
  EXPECT_EQ(*call("tray_host_command"), Json(true));
  // The host disappears after the first answer, and the second call must notice, so the result
  // cannot be remembered from startup.
  rig.tray.host = false;
  EXPECT_EQ(*call("tray_host_command"), Json(false));
}

}  // namespace
}  // namespace quillo::testing
