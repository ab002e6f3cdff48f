#pragma once
// Reading JSON that comes from outside the program: store files, bridge
// messages, the model server's answers. The parser itself is iterative, but
// copying, comparing, serialising and the pages' own conversion of a value
// recurse once per level, so a hostile or damaged text nested a few tens of
// thousands of levels deep would crash the program long after it parsed.
// Every such text is therefore refused past one fixed depth.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace quillo {

// Arrays and objects inside one another, the outermost counting as one.
inline constexpr std::size_t kMaxJsonDepth = 512;

inline constexpr std::string_view kJsonTooDeep = "nested too deeply";

struct JsonInput {
  Json value;  // null unless ok()
  bool too_deep = false;
  // The parser's description of a syntax error, without the library's
  // "[json.exception.…] " tag; empty when there was none.
  std::string syntax_error;

  bool ok() const { return !too_deep && syntax_error.empty(); }
  // "nested too deeply", or the syntax error.
  std::string error() const { return too_deep ? std::string(kJsonTooDeep) : syntax_error; }
};

// Parses one whole JSON text (nothing but white space may follow it).
JsonInput parse_json_input(std::string_view text);

}  // namespace quillo
