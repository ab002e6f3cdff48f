#pragma once
// The core's read access to the store files the windows own.

#include <optional>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace quillo::ports {

// Read access to the store files ("prompts.json", "global-shortcut.json").
// Callable from any thread.
class StoreReader {
 public:
  virtual ~StoreReader() = default;
  // The value of `key` in store file `file`; nullopt when the key is absent.
  // Fails when the file cannot be opened or is not a JSON object.
  virtual Result<std::optional<Json>> read_key(std::string_view file, std::string_view key) = 0;
};

}  // namespace quillo::ports
