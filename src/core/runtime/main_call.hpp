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
// the main thread, possibly later (from a callback).
//
// A call that times out must not act afterwards as if nobody had given up on
// it (a shortcut grabbed while its state records a failure): work still
// queued when the wait ends is withdrawn and never runs. Work the main thread
// has already begun cannot be withdrawn, so the wait goes on until its
// synchronous part returns, and its result is the answer; the main thread
// is running it, so that end is as near as the work's own steps. Only a
// completion that comes later still, from a callback, finds the waiter gone
// and is dropped: such work must be harmless to finish unseen (a read).
template <class T>
Result<T> call_on_main_async(ports::MainThread& main_thread,
                             std::function<void(std::function<void(Result<T>)>)> work,
                             std::chrono::milliseconds timeout) {
  enum class Phase { Queued, Running, Returned, Withdrawn };
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    Phase phase = Phase::Queued;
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
  auto run = [slot, work = std::move(work), complete] {
    {
      std::lock_guard lock(slot->mutex);
      if (slot->phase == Phase::Withdrawn) return;
      slot->phase = Phase::Running;
    }
    work(complete);
    {
      std::lock_guard lock(slot->mutex);
      slot->phase = Phase::Returned;
    }
    slot->cv.notify_all();
  };
  if (!main_thread.post(std::move(run))) return make_error(main_call_errors::kNotRunning);
  std::unique_lock lock(slot->mutex);
  if (slot->cv.wait_for(lock, timeout, [&] { return slot->result.has_value(); })) {
    return std::move(*slot->result);
  }
  if (slot->phase == Phase::Queued) {
    slot->phase = Phase::Withdrawn;
    return make_error(main_call_errors::kTimedOut);
  }
  slot->cv.wait(lock, [&] { return slot->result.has_value() || slot->phase == Phase::Returned; });
  if (slot->result) return std::move(*slot->result);
  return make_error(main_call_errors::kTimedOut);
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
