#pragma once
#include <atomic>
#include <thread>

#include "core/runtime/main_thread.hpp"

namespace quillo::shell {

// Posts work to the GTK main loop. Idle sources of one priority run in the
// order they were added, which keeps replies and channel messages in order.
class GtkMainThread final : public MainThread {
 public:
  GtkMainThread();  // must be constructed on the main thread
  bool post(std::function<void()> fn) override;
  bool is_current() const override;
  // After this, post() refuses work (the loop is about to stop).
  void close() { closed_.store(true); }

 private:
  std::thread::id main_id_;
  std::atomic<bool> closed_{false};
};

}  // namespace quillo::shell
