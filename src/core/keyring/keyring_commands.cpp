/*
 * Connects the pages' password commands to a secret store. Each handler takes its strings from the
 * invocation, makes one call on the store and turns the outcome into a command result, keeping
 * nothing between calls.
 */
#include "core/keyring/keyring_commands.hpp"

#include "core/app/command_family.hpp"
#include "core/app/command_results.hpp"
#include "core/app/permissions.hpp"

namespace quillo::keyring {
namespace {

// The handlers look arguments up by these same strings, so a rename here must be made there too.
const ArgDef kService{"service", ArgType::String};
const ArgDef kAccount{"account", ArgType::String};

}  // namespace

void register_keyring_commands(CommandTable& table, ports::SecretStore& secrets) {
  // The handlers copy this pointer and run long after this function has returned; they do not own
  // the store.
  ports::SecretStore* s = &secrets;
  const CommandFamily commands(table, family::kKeyring);

  commands.add({.name = "keyring.get_password",
                .args = {kService, kAccount},
                .result = shape::or_null(shape::string())},
               [s](const Invocation& inv) -> CommandResult {
                 auto password = s->get(inv.string_arg("service"), inv.string_arg("account"));
                 if (!password) return password.error();
                 // Success has two forms: no stored password answers null, while a stored empty
                 // one still answers "".
                 if (!password->has_value()) return Json(nullptr);
                 return Json(std::move(**password));
               });

  commands.add(
      {.name = "keyring.set_password", .args = {kService, kAccount, {"password", ArgType::String}}},
      [s](const Invocation& inv) {
        return to_command_result(s->set(inv.string_arg("service"), inv.string_arg("account"),
                                        inv.string_arg("password")));
      });

  commands.add(
      {.name = "keyring.delete_password", .args = {kService, kAccount}},
      [s](const Invocation& inv) {
        return to_command_result(s->remove(inv.string_arg("service"), inv.string_arg("account")));
      });
}
}  // namespace quillo::keyring
