#include "core/app/permissions.hpp"
#include "shell/commands/families.hpp"

namespace quillo::shell {

void register_process_commands(CommandTable& t, ShellOperations& shell) {
  using enum ArgType;
  ShellOperations* s = &shell;
  const CommandFamily process(t, family::kProcess);
  process.add(
      {.name = "process.exit", .kind = CommandKind::Main, .args = {{"code", Integer, false, true}}},
      [s](const Invocation& inv) -> CommandResult {
        const Json* code = inv.arg("code");
        s->request_exit(code ? static_cast<int>(code->get<std::int64_t>()) : 0);
        return Json(nullptr);
      });
  // Runs what is installed now (after an update, the new version), and
  // refuses before anything stops when that cannot be started.
  process.add({.name = "process.restart", .kind = CommandKind::Main},
              [s](const Invocation&) -> CommandResult {
                auto program = s->updater().restart_program();
                if (!program) return make_error("Failed to restart: " + program.error_message());
                s->request_restart(std::move(program).value());
                return Json(nullptr);
              });
}

}  // namespace quillo::shell
