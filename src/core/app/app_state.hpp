#pragma once
#include <cstdint>
#include <mutex>
#include <optional>

namespace quillo {

// The application that had focus when the prompt window was last opened.
// The window id lets a multi-window application get back the very window the
// text came from; the pid is the fallback when that window is gone.
struct PreviousApp {
  std::int32_t pid = 0;
  std::uint64_t window = 0;  // platform window id, 0 when unknown
};

struct AppState {
  mutable std::mutex mutex;
  std::optional<PreviousApp> previous_app;
};

}  // namespace quillo
