#pragma once
// Shared by the store, keyring and autostart command registrations: how a
// facility's result becomes the one answer a window receives.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app/commands.hpp"

namespace quillo::store::detail {

// Operations without a result answer JSON null.
inline CommandResult null_or_error(const Status& status) {
  if (!status) return status.error();
  return Json(nullptr);
}

template <class T>
CommandResult json_or_error(Result<T> result) {
  if (!result) return result.error();
  return Json(std::move(result).value());
}

// Every facility operation may touch the disk or the bus, so none runs on
// the main thread.
inline void add_async(CommandTable& table, std::string_view family, std::string name,
                      std::vector<ArgDef> args, CommandHandler handler) {
  table.add(CommandDef{std::move(name), std::string(family), CommandKind::Async, std::move(args),
                        std::move(handler)});
}

}  // namespace quillo::store::detail
