/*
 * Runs posted functions one at a time, in posting order, on a thread the object owns; post() and
 * the loop share a queue and a stop flag under one mutex, and destruction refuses new work, lets
 * what is already queued run, then joins.
 */
#pragma once
// A main thread for tests: a plain thread that runs posted work in order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/runtime/main_thread.hpp"

namespace quillo::test_support {

class MainThreadLoop final : public MainThread {
 public:
  MainThreadLoop() : thread_([this] { loop(); }) {}
  ~MainThreadLoop() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  bool post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
    return true;
  }

  bool is_current() const override { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void loop() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the mutex released, so the function may itself call post().
      fn();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  // Declared last, so the members the loop uses exist before the thread starts.
  std::thread thread_;
};

}  // namespace quillo::test_support
