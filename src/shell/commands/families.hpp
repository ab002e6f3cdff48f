#pragma once
// The shell's own operations, one function per family, named
// "family.operation"; the family is the unit of per-window permission.

#include <functional>
#include <utility>

#include "core/app/command_family.hpp"
#include "core/updater/updater.hpp"
#include "shell/commands/shell_operations.hpp"

namespace quillo::shell {

// app.name, app.version, app.identifier; os.type, os.platform, os.arch,
// os.version: constants of this build and system.
void register_app_commands(CommandTable& table);
// event.listen, event.unlisten (the calling window), event.emit, event.emit_to.
void register_event_commands(CommandTable& table, ShellOperations& shell);
// window.*: the calling window itself.
void register_window_commands(CommandTable& table, ShellOperations& shell);
// clipboard.read_text, clipboard.write_text: plain text.
void register_clipboard_commands(CommandTable& table, ShellOperations& shell);
// opener.open_url: web, mail and telephone addresses.
void register_opener_commands(CommandTable& table);
// process.exit, process.restart.
void register_process_commands(CommandTable& table, ShellOperations& shell);
// updater.check {allowDowngrades?, headers?} → null or the found update;
// updater.download_and_install {onEvent} → null, with progress events on
// the channel; updater.cancel → null, ends a download still under way.
void register_updater_commands(CommandTable& table, updater::Updater& updater);

// A handler of an operation on the calling window itself; the command runs
// on the main thread (CommandKind::Main).
using WindowHandler = std::function<CommandResult(WebWindow&, const Invocation&)>;
inline CommandHandler on_calling_window(ShellOperations& shell, WindowHandler fn) {
  return [s = &shell, fn = std::move(fn)](const Invocation& inv) -> CommandResult {
    WebWindow* w = s->window(inv.window);
    if (!w) return make_error("Window not found: " + inv.window);
    return fn(*w, inv);
  };
}

}  // namespace quillo::shell
