#pragma once
#include <functional>

namespace quillo::ports {

// The thread that owns every window, menu, tray and keystroke call. The shell
// implements it with the GTK main loop; tests run it on a plain thread.
class MainThread {
 public:
  virtual ~MainThread() = default;
  // Queues fn to run on the main thread, in posting order. Returns false when
  // the loop can no longer take work (it is shutting down); fn is dropped.
  virtual bool post(std::function<void()> fn) = 0;
  virtual bool is_current() const = 0;
};

}  // namespace quillo::ports
