#pragma once
// Running a piece of main-thread work from a worker and waiting, bounded,
// for its result. On the main thread itself the work runs inline.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "core/common/result.hpp"
#include "core/ports/main_thread.hpp"

namespace quillo {

namespace main_call_errors {
inline constexpr const char* kNotRunning =
    "Failed to reach the main thread: the application is shutting down";
inline constexpr const char* kTimedOut = "Timed out waiting for the main thread";
}  // namespace main_call_errors

// `work` receives a completion function and must call it exactly once, on
// the main thread, possibly later (from a callback). A late completion after
// the timeout is harmless: the shared slot outlives the waiter.
template <class T>
Result<T> call_on_main_async(ports::MainThread& main_thread,
                             std::function<void(std::function<void(Result<T>)>)> work,
                             std::chrono::milliseconds timeout) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Result<T>> result;
  };
  auto slot = std::make_shared<Slot>();
  auto complete = [slot](Result<T> r) {
    {
      std::lock_guard lock(slot->mutex);
      if (slot->result) return;
      slot->result.emplace(std::move(r));
    }
    slot->cv.notify_all();
  };
  if (main_thread.is_current()) {
    work(complete);
    std::lock_guard lock(slot->mutex);
    // Waiting here would stall the very loop that must answer.
    if (!slot->result) return make_error("Cannot wait for the main thread on the main thread");
    return std::move(*slot->result);
  }
  if (!main_thread.post([work = std::move(work), complete] { work(complete); })) {
    return make_error(main_call_errors::kNotRunning);
  }
  std::unique_lock lock(slot->mutex);
  if (!slot->cv.wait_for(lock, timeout, [&] { return slot->result.has_value(); })) {
    return make_error(main_call_errors::kTimedOut);
  }
  return std::move(*slot->result);
}

// Synchronous main-thread work returning Result<T>.
template <class T>
Result<T> call_on_main(ports::MainThread& main_thread, std::function<Result<T>()> work,
                       std::chrono::milliseconds timeout) {
  return call_on_main_async<T>(
      main_thread, [work = std::move(work)](std::function<void(Result<T>)> done) { done(work()); },
      timeout);
}

}  // namespace quillo
