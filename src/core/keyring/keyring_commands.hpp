#pragma once
// The keyring.* operations: passwords by service and account.

#include "core/app/commands.hpp"
#include "core/ports/secret_store.hpp"

namespace quillo::keyring {

// `secrets` must outlive the table's use.
void register_keyring_commands(CommandTable& table, ports::SecretStore& secrets);

}  // namespace quillo::keyring
