#include "core/app/permissions.hpp"
#include "shell/commands/families.hpp"
#include "shell/web_window.hpp"

namespace quillo::shell {

void register_event_commands(CommandTable& t, ShellOperations& shell) {
  using enum ArgType;
  ShellOperations* s = &shell;
  t.add(window_op(shell, family::kEvent, "event.listen", {{"event", String}},
                  [](WebWindow& w, const Invocation& inv) -> CommandResult {
                    w.listen(inv.string_arg("event"));
                    return Json(nullptr);
                  }));
  t.add(window_op(shell, family::kEvent, "event.unlisten", {{"event", String}},
                  [](WebWindow& w, const Invocation& inv) -> CommandResult {
                    w.unlisten(inv.string_arg("event"));
                    return Json(nullptr);
                  }));
  t.add(shell_op(
      family::kEvent, "event.emit", CommandKind::Async,
      {{"event", String}, {"payload", Any, false}}, [s](const Invocation& inv) -> CommandResult {
        const Json* payload = inv.arg("payload");
        s->emit(inv.string_arg("event"), payload ? *payload : Json(nullptr), std::nullopt);
        return Json(nullptr);
      }));
  t.add(shell_op(family::kEvent, "event.emit_to", CommandKind::Async,
                 {{"target", String}, {"event", String}, {"payload", Any, false}},
                 [s](const Invocation& inv) -> CommandResult {
                   const Json* payload = inv.arg("payload");
                   s->emit(inv.string_arg("event"), payload ? *payload : Json(nullptr),
                           inv.string_arg("target"));
                   return Json(nullptr);
                 }));
}

}  // namespace quillo::shell
