#pragma once
// Blocking pauses of the calling thread, behind an interface so tests can
// record the pauses instead of waiting them out.

#include <chrono>

namespace quillo::ports {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace quillo::ports
