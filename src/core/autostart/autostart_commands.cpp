#include "core/autostart/autostart_commands.hpp"

#include "core/app/command_results.hpp"
#include "core/app/permissions.hpp"

namespace quillo::autostart {
namespace {

void add(CommandTable& table, std::string name, CommandHandler handler) {
  add_async(table, family::kAutostart, std::move(name), {}, std::move(handler));
}

}  // namespace

void register_autostart_commands(CommandTable& table, ports::Autostart& autostart) {
  ports::Autostart* a = &autostart;
  add(table, "autostart.enable", [a](const Invocation&) { return to_command_result(a->enable()); });
  add(table, "autostart.disable", [a](const Invocation&) { return to_command_result(a->disable()); });
  add(table, "autostart.is_enabled", [a](const Invocation&) { return to_command_result(a->is_enabled()); });
}

}  // namespace quillo::autostart
