#include "core/shortcuts/shortcuts.hpp"

#include <algorithm>
#include <cctype>

#include "core/common/app_identity.hpp"
#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "core/common/timing.hpp"
#include "core/desktop/services.hpp"
#include "core/runtime/main_call.hpp"
#include "core/prompt_window/prompt_window.hpp"
#include "core/common/accelerator.hpp"

namespace quillo::shortcuts {

namespace {

// Runs on the main thread; fires the open flow as a worker task on release
// only, so holding the keys (and auto-repeat) opens nothing until they are
// let go.
ports::HotkeyHandler make_handler(DesktopServices& desktop, std::optional<PromptContext> context) {
  std::weak_ptr<DesktopServices> weak = desktop.self;
  return [weak, context](ports::KeyState state) {
    if (state != ports::KeyState::Released) return;
    auto self = weak.lock();
    if (!self) return;
    // The window the user pressed the keys in, before anything else moves.
    Trigger trigger = trigger_now(*self, context);
    // Triggers drop the flow's error: the flow prints what matters.
    self->workers.spawn(
        [self, trigger = std::move(trigger)] { (void)open_prompt_window(*self, trigger); });
  };
}

// The keystrokes this program sends itself (copy_paste). Held as a shortcut,
// the copy keystroke of every open flow would fire it again, one open after
// another, and copying or pasting would stop working in every application.
Status refuse_own_keystroke(const Accelerator& accel) {
  if (accel.modifiers != modifier::kControl || (accel.key != "C" && accel.key != "V")) {
    return ok_status();
  }
  std::string what = accel.key == "C" ? "copy keystroke that reads the selected text"
                                      : "paste keystroke that puts the answer back";
  return make_error("Shortcut " + accel.to_string() + " is the " + what + "; " +
                    std::string(app_info::kProductName) + " cannot also take it as a shortcut");
}

Status register_hotkey(DesktopServices& desktop, const Accelerator& accel,
                       std::optional<PromptContext> context) {
  if (Status own = refuse_own_keystroke(accel); !own) return own;
  auto handler = make_handler(desktop, std::move(context));
  return call_on_main<void>(
      desktop.main_thread,
      [&desktop, accel, handler] {
        return desktop.platform.hotkeys().register_hotkey(accel, handler);
      },
      timing::kMainThreadCallTimeout);
}

Status unregister_hotkey(DesktopServices& desktop, const Accelerator& accel) {
  return call_on_main<void>(
      desktop.main_thread,
      [&desktop, accel] { return desktop.platform.hotkeys().unregister_hotkey(accel); },
      timing::kMainThreadCallTimeout);
}

PromptContext prompt_context(const std::string& prompt_id, bool use_selected_text) {
  return PromptContext{prompt_id, use_selected_text};
}

}  // namespace

std::optional<std::string> global_shortcut_from_value(const std::optional<Json>& value) {
  if (!value || !value->is_string()) return std::nullopt;
  std::string text = value->get<std::string>();
  if (trim(text).empty()) return std::nullopt;
  return text;
}

PromptShortcutList prompt_shortcuts_from_value(const std::optional<Json>& value) {
  PromptShortcutList list;
  if (!value || !value->is_array()) return list;
  for (const Json& element : *value) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    auto shortcut = element.find("shortcut");
    if (id == element.end() || !id->is_string()) continue;
    if (shortcut == element.end() || !shortcut->is_string()) continue;
    PromptShortcutInfo info;
    info.shortcut = shortcut->get<std::string>();
    if (trim(info.shortcut).empty()) continue;
    auto use = element.find("useSelectedText");
    info.use_selected_text = use != element.end() && use->is_boolean() ? use->get<bool>() : true;
    std::string prompt_id = id->get<std::string>();
    std::erase_if(list, [&](const auto& entry) { return entry.first == prompt_id; });
    list.emplace_back(std::move(prompt_id), std::move(info));
  }
  return list;
}

std::optional<std::string> load_global_shortcut(DesktopServices& desktop) {
  auto value = desktop.store.read_key(kGlobalShortcutStore, "shortcut");
  if (!value) {
    log::error("Failed to load global shortcut store: " + value.error_message());
    return std::nullopt;
  }
  return global_shortcut_from_value(*value);
}

PromptShortcutList load_prompt_shortcuts(DesktopServices& desktop) {
  auto value = desktop.store.read_key(kPromptsStore, "prompts");
  if (!value) {
    log::error("Failed to load prompts store: " + value.error_message());
    return {};
  }
  return prompt_shortcuts_from_value(*value);
}

namespace {

// Start-up and refresh register the same things from the files; they differ
// only in what they print: start-up quotes the text and reports successes.
enum class Pass { StartUp, Refresh };

// The global accelerator of the file, registered; nullopt when there is
// none or it failed (printed).
std::optional<std::string> register_global_from_file(DesktopServices& desktop, Pass pass) {
  auto text = load_global_shortcut(desktop);
  if (!text) return std::nullopt;
  auto accel = parse_accelerator(*text);
  if (!accel) {
    log::error((pass == Pass::StartUp ? "Failed to parse global shortcut '" + *text + "': "
                                      : std::string("Failed to parse global shortcut: ")) +
               accel.error_message());
    return std::nullopt;
  }
  if (auto st = register_hotkey(desktop, *accel, std::nullopt); !st) {
    log::error("Failed to register global shortcut: " + st.error_message());
    return std::nullopt;
  }
  if (pass == Pass::StartUp) log::info("Registered global shortcut: " + *text);
  return text;
}

// Every prompt entry of the file, each registered if it can be; the
// failures are printed and kept in the map.
std::map<std::string, PromptShortcutInfo> register_prompts_from_file(DesktopServices& desktop,
                                                                     Pass pass) {
  std::map<std::string, PromptShortcutInfo> entries;
  for (auto& [prompt_id, info] : load_prompt_shortcuts(desktop)) {
    auto accel = parse_accelerator(info.shortcut);
    if (!accel) {
      log::error((pass == Pass::StartUp
                      ? "Failed to parse prompt shortcut '" + info.shortcut + "' for '"
                      : std::string("Failed to parse prompt shortcut for '")) +
                 prompt_id + "': " + accel.error_message());
    } else if (auto st = register_hotkey(desktop, *accel,
                                         prompt_context(prompt_id, info.use_selected_text));
               !st) {
      log::error("Failed to register prompt shortcut for '" + prompt_id +
                 "': " + st.error_message());
    } else {
      info.registered = true;
      if (pass == Pass::StartUp) {
        log::info("Registered prompt shortcut: " + info.shortcut + " for prompt: " + prompt_id);
      }
    }
    entries[prompt_id] = info;
  }
  return entries;
}

}  // namespace

void register_startup_shortcuts(DesktopServices& desktop) {
  ShortcutState& state = *desktop.shortcuts;
  std::lock_guard serial(state.refresh_mutex);
  auto global = register_global_from_file(desktop, Pass::StartUp);
  {
    std::lock_guard lock(state.global_mutex);
    state.global_shortcut = std::move(global);
  }
  auto prompts = register_prompts_from_file(desktop, Pass::StartUp);
  std::lock_guard lock(state.prompts_mutex);
  state.prompt_shortcuts = std::move(prompts);
}

Status refresh_all_shortcuts(DesktopServices& desktop) {
  ShortcutState* state = desktop.shortcuts.get();
  std::lock_guard serial(state->refresh_mutex);

  // Everything is let go before anything is taken again, so a combination
  // that moved between the global shortcut and a prompt in the files can be
  // taken by its new owner.
  {
    std::lock_guard lock(state->global_mutex);
    if (state->global_shortcut) {
      if (auto accel = parse_accelerator(*state->global_shortcut)) {
        (void)unregister_hotkey(desktop, *accel);
      }
      state->global_shortcut.reset();
    }
  }
  {
    std::lock_guard lock(state->prompts_mutex);
    for (const auto& [prompt_id, info] : state->prompt_shortcuts) {
      if (!info.registered) continue;
      if (auto accel = parse_accelerator(info.shortcut)) (void)unregister_hotkey(desktop, *accel);
    }
    state->prompt_shortcuts.clear();
  }

  if (auto text = register_global_from_file(desktop, Pass::Refresh)) {
    std::lock_guard lock(state->global_mutex);
    state->global_shortcut = std::move(text);
  }
  auto entries = register_prompts_from_file(desktop, Pass::Refresh);
  {
    std::lock_guard lock(state->prompts_mutex);
    state->prompt_shortcuts = std::move(entries);
  }
  return ok_status();
}

Status register_global_shortcut(DesktopServices& desktop, const std::string& shortcut) {
  auto accel = parse_accelerator(shortcut);
  if (!accel) return accel.error();
  ShortcutState* state = desktop.shortcuts.get();
  std::lock_guard lock(state->global_mutex);

  std::optional<Accelerator> old;
  if (state->global_shortcut) {
    if (auto parsed = parse_accelerator(*state->global_shortcut)) {
      if (unregister_hotkey(desktop, *parsed)) old = *parsed;
    }
  }
  if (auto st = register_hotkey(desktop, *accel, std::nullopt); !st) {
    // A refused change must not cost the user the shortcut that worked: the
    // page keeps showing (and the file keeps holding) the old one.
    if (!old || !register_hotkey(desktop, *old, std::nullopt)) state->global_shortcut.reset();
    return st;
  }
  state->global_shortcut = shortcut;
  return ok_status();
}

Status unregister_global_shortcut(DesktopServices& desktop) {
  ShortcutState* state = desktop.shortcuts.get();
  std::lock_guard lock(state->global_mutex);
  if (state->global_shortcut) {
    if (auto accel = parse_accelerator(*state->global_shortcut)) {
      if (auto st = unregister_hotkey(desktop, *accel); !st) return st;
    }
  }
  state->global_shortcut.reset();
  return ok_status();
}

Status register_prompt_shortcut(DesktopServices& desktop, const std::string& prompt_id,
                                const std::string& shortcut, bool use_selected_text) {
  auto accel = parse_accelerator(shortcut);
  if (!accel) return accel.error();
  ShortcutState* state = desktop.shortcuts.get();
  std::lock_guard lock(state->prompts_mutex);

  auto entry = state->prompt_shortcuts.find(prompt_id);
  std::optional<Accelerator> old;
  if (entry != state->prompt_shortcuts.end() && entry->second.registered) {
    if (auto parsed = parse_accelerator(entry->second.shortcut)) {
      log::info("Unregistering old shortcut: " + entry->second.shortcut);
      if (auto st = unregister_hotkey(desktop, *parsed); !st) {
        log::error("Failed to unregister old shortcut: " + st.error_message());
      } else {
        old = *parsed;
      }
    }
  }
  if (auto st = register_hotkey(desktop, *accel, prompt_context(prompt_id, use_selected_text));
      !st) {
    // Put the old combination back so the entry (which keeps the old
    // shortcut) stays true.
    if (old) {
      bool restored =
          register_hotkey(desktop, *old, prompt_context(prompt_id, entry->second.use_selected_text))
              .ok();
      entry->second.registered = restored;
    }
    return st;
  }
  state->prompt_shortcuts[prompt_id] =
      PromptShortcutInfo{accel->to_string(), use_selected_text, true};
  return ok_status();
}

Status unregister_prompt_shortcut(DesktopServices& desktop, const std::string& prompt_id) {
  ShortcutState* state = desktop.shortcuts.get();
  std::lock_guard lock(state->prompts_mutex);
  auto entry = state->prompt_shortcuts.find(prompt_id);
  if (entry == state->prompt_shortcuts.end()) return ok_status();
  PromptShortcutInfo removed = entry->second;
  state->prompt_shortcuts.erase(entry);
  if (!removed.registered) return ok_status();
  if (auto accel = parse_accelerator(removed.shortcut)) return unregister_hotkey(desktop, *accel);
  return ok_status();
}

}  // namespace quillo::shortcuts
