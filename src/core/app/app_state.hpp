#pragma once
#include <mutex>
#include <optional>

#include "core/ports/active_window.hpp"

namespace quillo {

// The window that had focus when the prompt window was last opened.
// The window id lets a multi-window application get back the very window the
// text came from; the pid is the fallback when that window is gone.
using PreviousWindow = ports::AppWindow;

struct AppState {
  mutable std::mutex mutex;
  std::optional<PreviousWindow> previous_window;
};

}  // namespace quillo
