// The tray's menu model, its start-up, its clicks and update_tray_prompts.
#include <gtest/gtest.h>

#include "core/tray/tray_menu.hpp"
#include "desktop/desktop_rig.hpp"

namespace quillo::testing {
namespace {

using Item = ports::TrayMenuItem;
using Kind = ports::TrayMenuItem::Kind;

// Expected menu around the given prompt entries. The top level is fixed: show, separator, Prompts,
// quit. Prompts sits at index 2, and the long-name test below reaches into the built menu by that
// index. The separator and the submenu have empty ids because only plain entries are clicked by
// id.
ports::TrayMenu menu_with(std::vector<Item> prompt_items) {
  return {
      {Kind::Item, "show", "Show Configuration", true, {}},
      {Kind::Separator, "", "", true, {}},
      {Kind::Submenu, "", "Prompts", true, std::move(prompt_items)},
      {Kind::Item, "quit", "Quit", true, {}},
  };
}

TEST(TrayMenu, Model) {
  // With no prompts the submenu is not left empty: it holds one disabled entry, the only one here
  // whose enabled flag is false.
  EXPECT_EQ(build_tray_menu({}),
            menu_with({{Kind::Item, "no_prompts", "No prompts configured", false, {}}}));
  // Same names twice stay two entries, told apart by id, in list order.
  EXPECT_EQ(build_tray_menu({{"b", "Fix", true}, {"a", "Fix", false}}),
            menu_with({{Kind::Item, "prompt_b", "Fix", true, {}},
                       {Kind::Item, "prompt_a", "Fix", true, {}}}));
}

TEST(TrayMenu, LongNamesEndInAnEllipsis) {
  // Sixty characters is the longest label kept whole. One more and the label becomes the first 59
  // characters plus the ellipsis, again 60 in total. The count is in characters, not bytes: 58
  // letters and three two-byte ones make 61 characters, so 58 letters, one accented letter and the
  // ellipsis remain.
  const std::string sixty(60, 'n');
  const std::string fifty_nine(59, 'n');
  const std::pair<std::string, std::string> cases[] = {
      {"Fix grammar", "Fix grammar"},
      {sixty, sixty},
      {std::string(170, 'n'), fifty_nine + "\u2026"},
      {sixty + "x", fifty_nine + "\u2026"},
      // Cut between characters, never inside one.
      {fifty_nine + "\u00e9\u00e9\u00e9", fifty_nine + "\u2026"},
      {std::string(58, 'n') + "\u00e9\u00e9\u00e9", std::string(58, 'n') + "\u00e9\u2026"},
  };
  for (const auto& [name, label] : cases) {
    EXPECT_EQ(tray_label(name), label) << name;
  }
  // The cut applies to the text in the menu as well, not just to the helper's result.
  EXPECT_EQ(build_tray_menu({{"a", std::string(170, 'n'), true}})[2].children[0].text,
            fifty_nine + "\u2026");
}

TEST(TrayMenu, EntriesFromThePromptsFile) {
  // Reading the file is lenient. A "prompts" value that is not a list, or is absent, gives no
  // entries, and an element without a string id and a string name is skipped while its neighbours
  // stay. A switch that is missing or not a boolean counts as true, as for A and C.
  const std::pair<const char*, std::vector<PromptMenuItem>> cases[] = {
      {R"({"prompts": {"id": "a"}})", {}},
      {R"({})", {}},
      {R"({"prompts": [
          7, {"name": "no id"}, {"id": "no name"}, {"id": 1, "name": "numeric id"},
          {"id": "a", "name": "A"},
          {"id": "b", "name": "B", "useSelectedText": false},
          {"id": "c", "name": "C", "useSelectedText": "no"}
        ]})",
       {{"a", "A", true}, {"b", "B", false}, {"c", "C", true}}},
  };
  for (const auto& [file, expected] : cases) {
    Json doc = Json::parse(file);
    // Stays empty when the key is absent, so the second case passes no value at all rather than a
    // JSON null.
    std::optional<Json> value;
    if (doc.contains("prompts")) value = doc["prompts"];
    EXPECT_EQ(tray_items_from_prompts(value), expected) << file;
  }
}

// Unlike the file, the command argument is strict: one bad element rejects the whole list, even
// after a good one, and the message names its zero-based position. Only a missing switch is still
// filled in as true.
TEST(TrayMenu, CommandArgumentIsCheckedElementByElement) {
  auto ok = tray_items_from_argument(Json::parse(
      R"([{"id": "a", "name": "A", "useSelectedText": false}, {"id": "b", "name": "B"}])"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<PromptMenuItem>{{"a", "A", false}, {"b", "B", true}}));

  const std::pair<const char*, const char*> bad[] = {
      {R"([3])", "element 0 is not an object"},
      {R"([{"id": "a", "name": "A"}, {"name": "B"}])", "element 1 needs a string \"id\""},
      {R"([{"id": "a"}])", "element 0 needs a string \"name\""},
      {R"([{"id": "a", "name": "A", "useSelectedText": 1}])",
       "element 0 has a \"useSelectedText\" that is not a boolean"},
  };
  for (const auto& [arg, why] : bad) {
    auto parsed = tray_items_from_argument(Json::parse(arg));
    ASSERT_FALSE(parsed) << arg;
    EXPECT_EQ(parsed.error_message(),
              std::string("Command update_tray_prompts: invalid argument prompts: ") + why);
  }
}

TEST(Tray, StartUpBuildsTheMenuFromTheFile) {
  DesktopRig rig;
  rig.store.set("prompts.json", "prompts", Json::parse(R"([{"id": "a", "name": "Fix"}])"));
  // Starts as an error, so the test cannot pass if the lambda never runs. The missing-icon case
  // below expects a failure and starts from success for the same reason.
  Status st = make_error("not run");
  rig.on_main([&] { st = start_tray(rig.desktop); });
  ASSERT_TRUE(st) << st.error_message();
  EXPECT_TRUE(rig.tray.exists("main"));
  EXPECT_EQ(rig.tray.icon, "/res/icons/tray.png");
  EXPECT_EQ(rig.tray.menu, menu_with({{Kind::Item, "prompt_a", "Fix", true, {}}}));
}

TEST(Tray, StartUpFailures) {
  {
    SCOPED_TRACE("unreadable prompts file: printed, empty menu, start-up goes on");
    DesktopRig rig;
    rig.store.fail("prompts.json", "not JSON");
    Status st = make_error("not run");
    rig.on_main([&] { st = start_tray(rig.desktop); });
    ASSERT_TRUE(st);
    EXPECT_TRUE(rig.has_line("err: Failed to load prompts store: not JSON"));
    EXPECT_EQ(rig.tray.menu, build_tray_menu({}));
  }
  {
    SCOPED_TRACE("missing icon: start-up fails");
    DesktopRig rig;
    rig.tray.readable_icons.clear();
    Status st = ok_status();
    rig.on_main([&] { st = start_tray(rig.desktop); });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error_message(), "Failed to load tray icon /res/icons/tray.png: no such file");
  }
}

TEST(Tray, ClicksShowQuitAndRunPromptsWithTheLatestSwitch) {
  DesktopRig rig;
  rig.store.set("prompts.json", "prompts",
                Json::parse(R"([{"id": "a", "name": "A", "useSelectedText": true}])"));
  // Clipboard and selection hold different texts, so the content of an emitted event shows which
  // of them was used.
  rig.clipboard.text = "clip";
  rig.select("picked");
  rig.on_main([&] { (void)start_tray(rig.desktop); });

  // Four clicks, two journal entries: the placeholder's id and an unknown id do nothing.
  rig.on_main([&] {
    rig.tray.click("show");
    rig.tray.click("quit");
    rig.tray.click("no_prompts");
    rig.tray.click("something");
  });
  EXPECT_EQ(rig.journal.entries(),
            (std::vector<std::string>{"show main window", "exit 0"}));

  // The user turned capture off: the next click sends no copy keystroke.
  ASSERT_TRUE(update_tray_prompts(*rig.desktop, {{"a", "A", false}}));
  // Start-up and the earlier clicks must not count in the search for a copy keystroke below.
  rig.journal.clear();
  rig.on_main([&] { rig.tray.click("prompt_a"); });
  ASSERT_TRUE(rig.wait_until([&] { return rig.events.emitted().size() == 1; }));
  EXPECT_EQ(rig.events.emitted()[0].second,
            (Json{{"prompt_id", "a"}, {"source", "clipboard"}, {"content", "clip"}}));
  for (const auto& e : rig.journal.entries()) EXPECT_NE(e, "click c");

  // An id the list does not know (created after the last update) captures.
  rig.on_main([&] { rig.tray.click("prompt_new"); });
  // Emitted events accumulate, so the second click is awaited as a count of two and read at index
  // 1.
  ASSERT_TRUE(rig.wait_until([&] { return rig.events.emitted().size() == 2; }));
  EXPECT_EQ(rig.events.emitted()[1].second["content"], "picked");
}

TEST(Tray, UpdateReplacesTheListEvenWhenTheMenuCannotBeSwapped) {
  DesktopRig rig;
  // No icon yet: success, nothing shown changes.
  ASSERT_TRUE(update_tray_prompts(*rig.desktop, {{"a", "A", true}}));

  rig.on_main([&] { ASSERT_TRUE(start_tray(rig.desktop)); });
  ASSERT_TRUE(update_tray_prompts(*rig.desktop, {{"b", "B", true}, {"c", "C", false}}));
  EXPECT_EQ(rig.tray.menu, build_tray_menu({{"b", "B", true}, {"c", "C", false}}));

  // From here the menu swap fails. The error must reach the caller and the old menu must stay, yet
  // the shared list already holds the new entry, so the list is replaced whether or not the swap
  // succeeds.
  rig.tray.set_menu_error = "menu refused";
  ports::TrayMenu before = rig.tray.menu;
  Status st = update_tray_prompts(*rig.desktop, {{"d", "D", false}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error_message(), "menu refused");
  EXPECT_EQ(rig.tray.menu, before);
  auto list = rig.desktop->tray_prompts;
  // The items are read under the list's own mutex.
  std::lock_guard lock(list->mutex);
  EXPECT_EQ(list->items, (std::vector<PromptMenuItem>{{"d", "D", false}}));
}

}  // namespace
}  // namespace quillo::testing
