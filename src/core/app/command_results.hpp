#pragma once
// How a facility's outcome becomes the one answer a window receives: the
// error's text, or the value (JSON null for operations without one). Every
// command family answers through these, so the shapes cannot drift apart.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app/commands.hpp"

namespace quillo {

inline CommandResult to_command_result(const Status& status) {
  if (!status) return status.error();
  return Json(nullptr);
}

template <class T>
CommandResult to_command_result(Result<T> result) {
  if (!result) return result.error();
  return Json(std::move(result).value());
}

// Adds the operations of one facility's family. Facility operations may
// touch the disk or the bus, so none runs on the main thread.
class AsyncFamily {
 public:
  AsyncFamily(CommandTable& table, std::string_view family) : table_(table), family_(family) {}
  void add(std::string name, std::vector<ArgDef> args, CommandHandler handler) const {
    table_.add(CommandDef{std::move(name), std::string(family_), CommandKind::Async,
                          std::move(args), std::move(handler)});
  }

 private:
  CommandTable& table_;
  std::string_view family_;
};

}  // namespace quillo
