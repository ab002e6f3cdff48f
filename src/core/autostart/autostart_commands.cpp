#include "core/autostart/autostart_commands.hpp"

#include "core/app/permissions.hpp"
#include "core/store/command_results.hpp"

namespace quillo::store {
namespace {

using detail::json_or_error;
using detail::null_or_error;

void add(CommandTable& table, std::string name, CommandHandler handler) {
  detail::add_async(table, family::kAutostart, std::move(name), {}, std::move(handler));
}

}  // namespace

void register_autostart_commands(CommandTable& table, ports::Autostart& autostart) {
  ports::Autostart* a = &autostart;
  add(table, "autostart.enable", [a](const Invocation&) { return null_or_error(a->enable()); });
  add(table, "autostart.disable", [a](const Invocation&) { return null_or_error(a->disable()); });
  add(table, "autostart.is_enabled", [a](const Invocation&) { return json_or_error(a->is_enabled()); });
}

}  // namespace quillo::store
