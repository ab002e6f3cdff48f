#pragma once
// Events from the core to the windows' documents.

#include "core/app/events.hpp"
#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace quillo::ports {

// The shell's event bus. Callable from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers `event` with `payload` to every window listening for it. Only
  // the events of the table (core/app/events.hpp), whose payload shape the
  // pages' map agrees with.
  virtual Status emit(const EventDef& event, const Json& payload) = 0;
};

}  // namespace quillo::ports
