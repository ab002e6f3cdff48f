#include "shell/commands/families.hpp"

#include "core/app/command_results.hpp"
#include "core/app/permissions.hpp"

namespace quillo::shell {

void register_updater_commands(CommandTable& table, updater::Updater& updater) {
  using enum ArgType;
  // Both wait on the network (and the install on the disk): worker tasks.
  table.add(CommandDef{
      "updater.check",
      std::string(family::kUpdater),
      CommandKind::Async,
      {{"allowDowngrades", Boolean, false, true}, {"headers", Object, false, true}},
      [&updater](const Invocation& inv) -> CommandResult {
        const Json* allow = inv.arg("allowDowngrades");
        updater::Headers headers;
        if (const Json* given = inv.arg("headers")) {
          for (const auto& [name, value] : given->items()) {
            if (!value.is_string()) {
              return make_error("Command updater.check: invalid argument headers: the value of " +
                                name + " is not a string");
            }
            headers.emplace_back(name, value.get<std::string>());
          }
        }
        return updater.check(allow && allow->get<bool>(), headers);
      }});
  table.add(CommandDef{"updater.download_and_install",
                       std::string(family::kUpdater),
                       CommandKind::Async,
                       {{"onEvent", Channel}},
                       [&updater](const Invocation& inv) -> CommandResult {
                         auto channel = inv.channel("onEvent");
                         return to_command_result(updater.download_and_install(
                             [&channel](const Json& event) { channel->send(event); }));
                       }});
}

}  // namespace quillo::shell
