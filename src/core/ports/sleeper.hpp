#pragma once
// Blocking pauses of the calling thread, behind an interface so tests can
// record the pauses instead of waiting them out.

#include <chrono>
#include <thread>

namespace quillo {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

class RealSleeper final : public Sleeper {
 public:
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace quillo
