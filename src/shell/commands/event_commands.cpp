/*
 * Puts the four event commands into the table. Listening and unlistening change the calling window
 * itself, so they run on the main thread through on_calling_window, which answers with an error
 * when no window has the caller's label. The two emitting commands go straight to
 * ShellOperations::emit, which any thread may call, so they leave the command kind at its default.
 */
#include "core/app/permissions.hpp"
#include "shell/commands/families.hpp"
#include "shell/web_window.hpp"

namespace quillo::shell {

void register_event_commands(CommandTable& t, ShellOperations& shell) {
  using enum ArgType;
  // The emitting handlers copy this pointer and run long after this function has returned, so the
  // shell must outlive the table.
  ShellOperations* s = &shell;
  const CommandFamily events(t, family::kEvent);
  events.add({.name = "event.listen", .kind = CommandKind::Main, .args = {{"event", String}}},
             on_calling_window(shell, [](WebWindow& w, const Invocation& inv) -> CommandResult {
               w.listen(inv.string_arg("event"));
               return Json(nullptr);
             }));
  events.add({.name = "event.unlisten", .kind = CommandKind::Main, .args = {{"event", String}}},
             on_calling_window(shell, [](WebWindow& w, const Invocation& inv) -> CommandResult {
               w.unlisten(inv.string_arg("event"));
               return Json(nullptr);
             }));
  events.add({.name = "event.emit", .args = {{"event", String}, {"payload", Any, false}}},
             [s](const Invocation& inv) -> CommandResult {
               const Json* payload = inv.arg("payload");
               // A payload left out is sent as null; without a target the event goes to every
               // window that listens for it.
               s->emit(inv.string_arg("event"), payload ? *payload : Json(nullptr), std::nullopt);
               return Json(nullptr);
             });
  events.add({.name = "event.emit_to",
              .args = {{"target", String}, {"event", String}, {"payload", Any, false}}},
             [s](const Invocation& inv) -> CommandResult {
               const Json* payload = inv.arg("payload");
               s->emit(inv.string_arg("event"), payload ? *payload : Json(nullptr),
                       inv.string_arg("target"));
               return Json(nullptr);
             });
}

}  // namespace quillo::shell
