/*
 * Puts the update check, the download with install and the cancel into the table. The first two
 * are deferred: their handlers pass the Reply on to the updater and return, and the answer comes
 * when the updater calls back. Cancel answers directly from its handler, so it can be served while
 * a download is still pending. The handlers hold the updater by reference, so it must outlive the
 * table.
 */
#include "shell/commands/families.hpp"

#include "core/app/command_results.hpp"
#include "core/app/permissions.hpp"

namespace quillo::shell {

void register_updater_commands(CommandTable& table, updater::Updater& updater) {
  using enum ArgType;
  const CommandFamily commands(table, family::kUpdater);
  // Both are answered from the updater's own threads when their transfer
  // (and the install) ends: a release server that stalls holds no worker.
  commands.add_deferred(
      {.name = "updater.check",
       .args = {{"allowDowngrades", Boolean, false, true}, {"headers", Object, false, true}},
       .result = shape::or_null(shape::named("FoundUpdate"))},
      [&updater](const Invocation& inv, Reply reply) {
        const Json* allow = inv.arg("allowDowngrades");
        updater::Headers headers;
        if (const Json* given = inv.arg("headers")) {
          for (const auto& [name, value] : given->items()) {
            if (!value.is_string()) {
              // One value that is not a string ends the command with this error, and no check is
              // started.
              return reply(
                  make_error("Command updater.check: invalid argument headers: the value of " +
                             name + " is not a string"));
            }
            headers.emplace_back(name, value.get<std::string>());
          }
        }
        // Without the argument the pointer is null, and downgrades stay off.
        updater.check_async(allow && allow->get<bool>(), std::move(headers), std::move(reply));
      });

  commands.add_deferred(
      {.name = "updater.download_and_install", .args = {{"onEvent", Channel}}},
      [&updater](const Invocation& inv, Reply reply) {
        auto channel = inv.channel("onEvent");
        // Progress goes out on the channel as it happens; the reply carries only the final status.
        updater.download_and_install_async(
            [channel](const Json& event) { channel->send(event); },
            [reply = std::move(reply)](Status installed) { reply(to_command_result(installed)); });
      });

  commands.add({.name = "updater.cancel"}, [&updater](const Invocation&) -> CommandResult {
    return to_command_result(updater.cancel_download());
  });
}

}  // namespace quillo::shell
