#pragma once
// The main thread as the thread that turns the default GLib main context:
// posted work becomes idle sources there, run in posting order.

#include <thread>

#include "core/runtime/main_thread.hpp"

namespace quillo::x11 {

class GlibMainThread final : public MainThread {
 public:
  GlibMainThread() : owner_(std::this_thread::get_id()) {}  // on the loop's thread
  bool post(std::function<void()> fn) override;
  bool is_current() const override { return std::this_thread::get_id() == owner_; }

 private:
  std::thread::id owner_;
};

}  // namespace quillo::x11
