#pragma once
// How a facility's outcome becomes the one answer a window receives: the
// error's text, or the value (JSON null for operations without one). Every
// command family answers through these, so the shapes cannot drift apart.

#include <optional>
#include <string_view>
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

// An answer the handler already holds as JSON text: the store keeps the text
// of each value it serves, so a long list read again is not written out
// again. It travels in the Json as a tagged binary value; the bridge sends
// the text as it is, and a caller in this process that wants the value reads
// it with `answer_value`.
Json json_text_answer(std::string_view text);
// The text of such an answer; nullopt for any other value.
std::optional<std::string_view> json_text_of(const Json& answer);
// The value of an answer: a text answer parsed, any other as it is.
Json answer_value(Json answer);

}  // namespace quillo
