#pragma once
// How a facility's outcome becomes the one answer a window receives: the
// error's text, or the value (JSON null for operations without one). Every
// command family answers through these, so the shapes cannot drift apart.

#include <utility>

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

}  // namespace quillo
