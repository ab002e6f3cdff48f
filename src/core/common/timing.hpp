#pragma once
// Every timing constant of the core, in one place, so that a change of pace
// is a one-line edit and every wait in the code is visibly bounded.

#include <chrono>

namespace quillo::timing {
using namespace std::chrono_literals;

// Command runtime
inline constexpr std::size_t kWorkerThreads = 4;

}  // namespace quillo::timing
