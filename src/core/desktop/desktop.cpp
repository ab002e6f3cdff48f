#include "core/desktop/desktop.hpp"

#include "core/accessibility/accessibility.hpp"
#include "core/app/command_family.hpp"
#include "core/app/command_results.hpp"
#include "core/app/events.hpp"
#include "core/app/permissions.hpp"
#include "core/common/log.hpp"
#include "core/copy_paste/copy_paste.hpp"
#include "core/focus/focus.hpp"
#include "core/prompt_window/prompt_window.hpp"
#include "core/shortcuts/command_trigger.hpp"
#include "core/shortcuts/shortcuts.hpp"
#include "core/shortcuts/suspension.hpp"
#include "core/tray/tray_menu.hpp"

namespace quillo {

std::shared_ptr<DesktopServices> make_desktop_services(DesktopEnvironment environment) {
  auto desktop = std::make_shared<DesktopServices>(DesktopServices{std::move(environment)});
  desktop->pending = std::make_shared<PendingPrompt>();
  desktop->capture = std::make_shared<CaptureLane>();
  desktop->app = std::make_shared<AppState>();
  desktop->shortcuts = std::make_shared<shortcuts::ShortcutState>();
  desktop->tray_prompts = std::make_shared<TrayPrompts>();
  desktop->suspension =
      std::make_shared<shortcuts::ShortcutSuspension>(desktop->platform.hotkeys());
  desktop->self = desktop;
  return desktop;
}

namespace {

const char* shortcut_mode_name(ports::ShortcutMode mode) {
  switch (mode) {
    case ports::ShortcutMode::Grabbed:
      return "grabbed";
    case ports::ShortcutMode::Portal:
      return "portal";
    case ports::ShortcutMode::Command:
      return "command";
  }
  return "grabbed";
}

}  // namespace

void register_desktop_commands(CommandTable& table, std::shared_ptr<DesktopServices> desktop) {
  using K = CommandKind;
  using T = ArgType;
  auto d = std::move(desktop);
  const CommandFamily core(table, family::kCore);

  core.add({.name = "open_prompt_window", .args = {{"context", T::Object, false, true}}},
           [d](const Invocation& inv) -> CommandResult {
             std::optional<PromptContext> context;
             if (const Json* value = inv.arg("context")) {
               auto parsed = prompt_context_from_json(*value);
               if (!parsed) {
                 return make_error("Command open_prompt_window: invalid argument context: " +
                                   parsed.error_message());
               }
               context = *parsed;
             }
             return to_command_result(open_prompt_window(*d, context));
           });

  core.add({.name = "take_pending_prompt",
            .kind = K::Sync,
            .result = shape::or_null(events::open_prompt_payload())},
           [d](const Invocation&) -> CommandResult {
             auto payload = d->pending->take();
             return payload ? to_json(*payload) : Json(nullptr);
           });

  core.add({.name = "restore_previous_focus"},
           [d](const Invocation&) { return to_command_result(restore_previous_focus(*d)); });

  // `text`: the answer the page wrote to the clipboard, so a clipboard taken
  // meanwhile can be told and put right before the paste.
  core.add({.name = "simulate_paste_command", .args = {{"text", T::String, false}}},
           [d](const Invocation& inv) {
             std::optional<std::string> text;
             if (inv.arg("text")) text = inv.string_arg("text");
             return to_command_result(simulate_paste_command(*d, std::move(text)));
           });

  core.add({.name = "register_global_shortcut_command", .args = {{"shortcut", T::String}}},
           [d](const Invocation& inv) {
             return to_command_result(
                 shortcuts::register_global_shortcut(*d, inv.string_arg("shortcut")));
           });

  core.add({.name = "unregister_global_shortcut_command"}, [d](const Invocation&) {
    return to_command_result(shortcuts::unregister_global_shortcut(*d));
  });

  core.add(
      {.name = "register_prompt_shortcut_command",
       .args = {{"promptId", T::String}, {"shortcut", T::String}, {"useSelectedText", T::Boolean}}},
      [d](const Invocation& inv) {
        return to_command_result(shortcuts::register_prompt_shortcut(
            *d, inv.string_arg("promptId"), inv.string_arg("shortcut"),
            inv.arg("useSelectedText")->get<bool>()));
      });

  core.add({.name = "unregister_prompt_shortcut_command", .args = {{"promptId", T::String}}},
           [d](const Invocation& inv) {
             return to_command_result(
                 shortcuts::unregister_prompt_shortcut(*d, inv.string_arg("promptId")));
           });

  // How keys reach the program here, for the pages' advice: "grabbed" (it
  // takes them itself), "portal" (the desktop's shortcut service binds them
  // and decides the keys) or "command" (the user binds a key to `program
  // --open-prompt [--prompt ID]` in the desktop's settings).
  // `canAdd`: the key can be added to the desktop's own shortcuts from here.
  core.add({.name = "shortcut_mode_command",
            .result = shape::record({{"mode", shape::string()},
                                     {"desktop", shape::string()},
                                     {"program", shape::string()},
                                     {"canAdd", shape::boolean()}})},
           [d](const Invocation&) -> CommandResult {
             const auto mode = d->platform.traits().shortcuts;
             return Json{{"mode", shortcut_mode_name(mode)},
                         {"desktop", d->desktop_name},
                         {"program", d->program_path},
                         {"canAdd", mode == ports::ShortcutMode::Command &&
                                        d->custom_shortcuts != nullptr}};
           });

  // On the main thread: the desktop's settings are written there.
  core.add({.name = "add_desktop_shortcut_command",
            .kind = K::Main,
            .args = {{"shortcut", T::String},
                     {"promptId", T::String, false, true},
                     {"label", T::String, false, true}}},
           [d](const Invocation& inv) {
             std::optional<std::string> prompt;
             if (inv.arg("promptId")) prompt = inv.string_arg("promptId");
             return to_command_result(shortcuts::add_desktop_shortcut(
                 *d, inv.string_arg("shortcut"), prompt, inv.string_arg("label")));
           });

  // Synchronous: run on the main thread in the order the page sends them, so
  // a hold and its release cannot overtake each other on the worker pool.
  core.add({.name = "suspend_shortcuts_command", .kind = K::Sync}, [d](const Invocation& inv) {
    return to_command_result(d->suspension->hold(inv.window));
  });
  core.add({.name = "resume_shortcuts_command", .kind = K::Sync}, [d](const Invocation& inv) {
    return to_command_result(d->suspension->release(inv.window));
  });

  core.add({.name = "refresh_all_shortcuts_command"}, [d](const Invocation&) {
    return to_command_result(shortcuts::refresh_all_shortcuts(*d));
  });

  core.add({.name = "update_tray_prompts", .args = {{"prompts", T::Array}}},
           [d](const Invocation& inv) -> CommandResult {
             auto items = tray_items_from_argument(*inv.arg("prompts"));
             if (!items) return items.error();
             return to_command_result(update_tray_prompts(*d, std::move(*items)));
           });

  // Whether the desktop shows the tray icon; where it does not, Settings
  // says how to get one.
  core.add({.name = "tray_host_command", .result = shape::boolean()},
           [d](const Invocation&) -> CommandResult {
             return Json(d->platform.tray().host_present());
           });

  // Input-synthesis permission, answered by the same test the paste command
  // uses. X11 grants it to every client of a display with XTEST, and there
  // is nothing to ask; a desktop portal asks the user, again on request.
  const CommandFamily permissions(table, family::kPermissions);
  permissions.add(
      {.name = "permissions.check_accessibility", .result = shape::boolean()},
      [d](const Invocation&) -> CommandResult { return Json(is_input_synthesis_trusted(*d)); });
  permissions.add(
      {.name = "permissions.request_accessibility", .result = shape::boolean()},
      [d](const Invocation&) -> CommandResult { return Json(request_input_synthesis(*d)); });
}

void start_shortcuts(const std::shared_ptr<DesktopServices>& desktop) {
  shortcuts::register_startup_shortcuts(*desktop);
}

Status start_tray(const std::shared_ptr<DesktopServices>& desktop) { return create_tray(*desktop); }

Status start_prompt_window(const std::shared_ptr<DesktopServices>& desktop) {
  Status created = create_prompt_window(*desktop);
  if (created) {
    log::info("Prompt window created successfully (hidden)");
  } else {
    log::error("Failed to create prompt window: " + created.error_message());
  }
  return created;
}

void on_main_window_focused(const std::shared_ptr<DesktopServices>& desktop) {
  desktop->workers.spawn([desktop] {
    if (auto st = shortcuts::refresh_all_shortcuts(*desktop); st) {
      log::info("Refreshed all shortcuts on app focus");
    } else {
      log::error("Failed to refresh shortcuts on focus: " + st.error_message());
    }
  });
}

void on_window_left(const std::shared_ptr<DesktopServices>& desktop, const std::string& label) {
  if (Status st = desktop->suspension->release(label); !st) {
    log::error("Failed to resume shortcuts: " + st.error_message());
  }
}

}  // namespace quillo
