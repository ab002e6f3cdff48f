/*
 * Builds the tray menu from prompt entries and turns clicks on it into actions. Entries come from
 * the "prompts.json" store at start-up or from update_tray_prompts later; both routes put them in
 * the mutex-guarded tray_prompts list and build the menu from the same entries. A click brings
 * back only an item id, so the prompt id travels inside it and the handler looks up the rest in
 * the shared list.
 */
#include "core/tray/tray_menu.hpp"

#include "core/common/log.hpp"
#include "core/common/timing.hpp"
#include "core/desktop/services.hpp"
#include "core/runtime/main_call.hpp"
#include "core/prompt_window/prompt_window.hpp"

namespace quillo {

namespace {
// build_tray_menu puts this before the prompt id and handle_tray_click strips it, so both must use
// the same text. It also keeps a prompt with the id "quit" apart from the fixed entry: its item id
// is "prompt_quit".
constexpr std::string_view kPromptItemPrefix = "prompt_";
}

std::vector<PromptMenuItem> tray_items_from_prompts(const std::optional<Json>& prompts) {
  std::vector<PromptMenuItem> items;
  if (!prompts || !prompts->is_array()) return items;
  for (const Json& element : *prompts) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    auto name = element.find("name");
    // The tests run left to right, so neither iterator is dereferenced before it is known not to
    // be end().
    if (id == element.end() || !id->is_string() || name == element.end() || !name->is_string()) {
      continue;
    }
    auto use = element.find("useSelectedText");
    items.push_back({id->get<std::string>(), name->get<std::string>(),
                     use != element.end() && use->is_boolean() ? use->get<bool>() : true});
  }
  return items;
}

Result<std::vector<PromptMenuItem>> tray_items_from_argument(const Json& prompts) {
  // The first bad element ends the call, so the index, counted from zero, is the lowest failing
  // one and no partial list is returned.
  auto invalid = [](std::size_t index, std::string_view why) {
    return make_error("Command update_tray_prompts: invalid argument prompts: element " +
                      std::to_string(index) + " " + std::string(why));
  };
  if (!prompts.is_array())
    return make_error("Command update_tray_prompts: invalid argument prompts: expected an array");
  std::vector<PromptMenuItem> items;
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    const Json& element = prompts[i];
    if (!element.is_object()) return invalid(i, "is not an object");
    auto id = element.find("id");
    if (id == element.end() || !id->is_string()) return invalid(i, "needs a string \"id\"");
    auto name = element.find("name");
    if (name == element.end() || !name->is_string()) return invalid(i, "needs a string \"name\"");
    bool use_selected_text = true;
    // An explicit null counts as absent and keeps the default of true.
    if (auto use = element.find("useSelectedText"); use != element.end() && !use->is_null()) {
      if (!use->is_boolean()) return invalid(i, "has a \"useSelectedText\" that is not a boolean");
      use_selected_text = use->get<bool>();
    }
    items.push_back({id->get<std::string>(), name->get<std::string>(), use_selected_text});
  }
  return items;
}

std::string tray_label(std::string_view name) {
  // Counted in characters (UTF-8 sequences), and cut only between them.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence. Skipping them means i stands on a
    // first byte below, so substr(0, i) cannot split a character.
    if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
    // With a limit of 60 this holds at the start of the 60th character. A name of 60 has rest == 1
    // and stays whole; one of 61 has rest == 2 and becomes 59 characters plus the ellipsis.
    if (characters == kTrayLabelMaxCharacters - 1) {
      // Only cut when at least two more characters follow: replacing one
      // character by the ellipsis would shorten nothing.
      std::size_t rest = 0;
      for (std::size_t j = i; j < name.size(); ++j) {
        if ((static_cast<unsigned char>(name[j]) & 0xC0) != 0x80) ++rest;
      }
      if (rest <= 1) break;
      return std::string(name.substr(0, i)) + "\u2026";
    }
    ++characters;
  }
  return std::string(name);
}

ports::TrayMenu build_tray_menu(const std::vector<PromptMenuItem>& items) {
  using Item = ports::TrayMenuItem;
  Item prompts{Item::Kind::Submenu, "", "Prompts", true, {}};
  for (const PromptMenuItem& p : items) {
    prompts.children.push_back(
        {Item::Kind::Item, std::string(kPromptItemPrefix) + p.id, tray_label(p.name), true, {}});
  }
  // A disabled placeholder keeps the submenu from being empty. Its id does not start with the
  // prompt prefix, so the click handler would ignore it.
  if (items.empty()) {
    prompts.children.push_back(
        {Item::Kind::Item, "no_prompts", "No prompts configured", false, {}});
  }
  return {
      {Item::Kind::Item, "show", "Show Configuration", true, {}},
      {Item::Kind::Separator, "", "", true, {}},
      std::move(prompts),
      {Item::Kind::Item, "quit", "Quit", true, {}},
  };
}

Status create_tray(DesktopServices& desktop) {
  std::vector<PromptMenuItem> items;
  // A failed read is only logged: the tray then starts with the placeholder entry, and the
  // returned status depends on create() alone.
  if (auto prompts = desktop.store.read_key("prompts.json", "prompts"); !prompts) {
    log::error("Failed to load prompts store: " + prompts.error_message());
  } else {
    items = tray_items_from_prompts(*prompts);
  }
  {
    // The list is filled before the tray exists, so even the first click finds its prompt there.
    std::lock_guard lock(desktop.tray_prompts->mutex);
    desktop.tray_prompts->items = items;
  }

  // The callback holds a weak reference, so it does not keep the services alive, and a click after
  // they are gone does nothing.
  std::weak_ptr<DesktopServices> weak = desktop.self;
  auto on_click = [weak](const std::string& item_id) {
    if (auto self = weak.lock()) handle_tray_click(*self, item_id);
  };
  return desktop.platform.tray().create(kTrayId, desktop.tray_icon_path, build_tray_menu(items),
                                        on_click);
}

void handle_tray_click(DesktopServices& desktop, std::string_view item_id) {
  if (item_id == "show") {
    if (desktop.show_main_window) desktop.show_main_window();
    return;
  }
  if (item_id == "quit") {
    if (desktop.exit_application) desktop.exit_application(0);
    return;
  }
  if (!item_id.starts_with(kPromptItemPrefix)) return;
  std::string prompt_id(item_id.substr(kPromptItemPrefix.size()));
  // The list, not the menu, is the source of the switch: it follows the
  // last update even if an older menu is still on screen.
  bool use_selected_text = true;
  {
    std::lock_guard lock(desktop.tray_prompts->mutex);
    for (const PromptMenuItem& item : desktop.tray_prompts->items) {
      // The first match wins if two entries share an id. With no match, as when an update removed
      // the prompt, the switch stays true and the window is still requested.
      if (item.id == prompt_id) {
        use_selected_text = item.use_selected_text;
        break;
      }
    }
  }
  auto self = desktop.self.lock();
  if (!self) return;
  PromptContext context{prompt_id, use_selected_text};
  // The task owns a shared pointer rather than the reference, so the services outlive the call to
  // open_prompt_window.
  self->workers.spawn([self, context] { (void)open_prompt_window(*self, context); });
}

Status update_tray_prompts(DesktopServices& desktop, std::vector<PromptMenuItem> items) {
  // Built before the block below moves `items` away.
  ports::TrayMenu menu = build_tray_menu(items);
  {
    std::lock_guard lock(desktop.tray_prompts->mutex);
    desktop.tray_prompts->items = std::move(items);
  }
  return call_on_main<void>(
      desktop.main_thread,
      [&desktop, menu]() -> Status {
        // Without a tray there is no menu to replace; the list is already updated and the call
        // succeeds.
        if (!desktop.platform.tray().exists(kTrayId)) return ok_status();
        return desktop.platform.tray().set_menu(kTrayId, menu);
      },
      timing::kMainThreadCallTimeout);
}

}  // namespace quillo
