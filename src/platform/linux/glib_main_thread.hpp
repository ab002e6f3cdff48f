#pragma once
// The main thread as the thread that turns the default GLib main context:
// posted work becomes idle sources there, run in posting order.

#include <atomic>
#include <thread>

#include "core/ports/main_thread.hpp"

namespace quillo::linux_desktop {

class GlibMainThread final : public ports::MainThread {
 public:
  GlibMainThread() : owner_(std::this_thread::get_id()) {}  // on the loop's thread
  // False, dropping fn, once close() was called.
  bool post(std::function<void()> fn) override;
  bool is_current() const override { return std::this_thread::get_id() == owner_; }
  // After this, post() refuses work (the loop is about to stop).
  void close() { closed_.store(true); }

 private:
  std::thread::id owner_;
  std::atomic<bool> closed_{false};
};

}  // namespace quillo::linux_desktop
