#include "core/keyring/keyring_commands.hpp"

#include "core/app/command_results.hpp"
#include "core/app/permissions.hpp"

namespace quillo::keyring {
namespace {

const ArgDef kService{"service", ArgType::String};
const ArgDef kAccount{"account", ArgType::String};

void add(CommandTable& table, std::string name, std::vector<ArgDef> args, CommandHandler handler) {
  add_async(table, family::kKeyring, std::move(name), std::move(args), std::move(handler));
}

}  // namespace

void register_keyring_commands(CommandTable& table, ports::SecretStore& secrets) {
  ports::SecretStore* s = &secrets;

  add(table, "keyring.get_password", {kService, kAccount}, [s](const Invocation& inv) -> CommandResult {
    auto password = s->get(inv.string_arg("service"), inv.string_arg("account"));
    if (!password) return password.error();
    if (!password->has_value()) return Json(nullptr);
    return Json(std::move(**password));
  });

  add(table, "keyring.set_password", {kService, kAccount, {"password", ArgType::String}},
      [s](const Invocation& inv) {
        return to_command_result(
            s->set(inv.string_arg("service"), inv.string_arg("account"), inv.string_arg("password")));
      });

  add(table, "keyring.delete_password", {kService, kAccount}, [s](const Invocation& inv) {
    return to_command_result(s->remove(inv.string_arg("service"), inv.string_arg("account")));
  });
}

}  // namespace quillo::keyring
