/*
 * Exposes the launch-at-login port as commands that pass its outcome straight to the caller. None
 * of them names a kind, so they run on the worker pool; enabling and disabling answer null on
 * success.
 */
#include "core/autostart/autostart_commands.hpp"

#include "core/app/command_family.hpp"
#include "core/app/command_results.hpp"
#include "core/app/permissions.hpp"

namespace quillo::autostart {

void register_autostart_commands(CommandTable& table, ports::Autostart& autostart) {
  // The handlers keep copies of this pointer in the table, so they use the port long after this
  // function has returned.
  ports::Autostart* a = &autostart;
  const CommandFamily commands(table, family::kAutostart);
  commands.add({.name = "autostart.enable"},
               [a](const Invocation&) { return to_command_result(a->enable()); });
  commands.add({.name = "autostart.disable"},
               [a](const Invocation&) { return to_command_result(a->disable()); });
  commands.add({.name = "autostart.is_enabled", .result = shape::boolean()},
               [a](const Invocation&) { return to_command_result(a->is_enabled()); });
}

}  // namespace quillo::autostart
