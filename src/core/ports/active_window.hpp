#pragma once
// The window that has the user's attention, and bringing a window back.

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/result.hpp"

namespace quillo::ports {

// A top-level window and the process that shows it.
struct AppWindow {
  std::int32_t pid = 0;
  std::uint64_t window = 0;  // platform window id, 0 when unknown
  // The window's class as the application names it (X11's WM_CLASS: the
  // instance and the class), which tells a terminal from other windows.
  std::string instance_name{};
  std::string class_name{};
  // The window belongs to this process (one of Quillo's own windows).
  bool own = false;
  bool operator==(const AppWindow&) const = default;
};

// Every method runs on the main thread only.
class ActiveWindow {
 public:
  virtual ~ActiveWindow() = default;
  // The active top-level window and its process id (0 when the window does
  // not say), or nothing when no window is active.
  virtual std::optional<AppWindow> active() = 0;
  // Activates `app.window` when it still exists, else the topmost window of
  // `app.pid`. Fails with "No previous window to restore" when neither is
  // there. The request is asynchronous: success means it was sent.
  virtual Status activate(const AppWindow& app) = 0;
};

}  // namespace quillo::ports
