#pragma once
// Events from the core to the windows' documents.

#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace quillo::ports {

// The shell's event bus. Callable from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers `event` with `payload` to every window listening for it.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace quillo::ports
