#pragma once
// Pauses that really wait, for every platform that has a clock.

#include <chrono>
#include <thread>

#include "core/ports/sleeper.hpp"

namespace quillo {

class RealSleeper final : public ports::Sleeper {
 public:
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace quillo
