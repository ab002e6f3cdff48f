#pragma once
// The store.* operations the windows call (table in docs/architecture.md).

#include "core/app/commands.hpp"
#include "core/store/store_service.hpp"

namespace quillo::store {

// `service` must outlive the table's use.
void register_store_commands(CommandTable& table, StoreService& service);

}  // namespace quillo::store
