#pragma once
// Waiting on a worker for a change on the desktop (the clipboard's owner,
// the active window), as an event rather than a poll: the watch counts the
// platform's notifications and wakes the waiter, which checks again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/common/result.hpp"
#include "core/ports/selections.hpp"

namespace quillo {

struct DesktopServices;

class ChangeWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // Worker thread. Starts watching on the main thread and returns once the
  // watch is in place; `also_on_main` then runs there in the same step, so
  // no change it causes can be missed. Fails when the main thread cannot be
  // reached.
  static Result<std::unique_ptr<ChangeWatch>> start(DesktopServices& desktop,
                                                    ports::DesktopChange change,
                                                    const std::function<void()>& also_on_main = {});
  // Stops watching (posted to the main thread, not waited for).
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // Changes seen so far.
  std::uint64_t changes() const;
  // Waits until more than `seen` changes were seen or `deadline` passes;
  // true when they were.
  bool wait_beyond(std::uint64_t seen, Clock::time_point deadline) const;

  // The count shared with the main thread's handler: it outlives the watch
  // object when the handler runs late.
  struct Counter {
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::uint64_t changes = 0;
  };

 private:
  ChangeWatch(DesktopServices& desktop, std::shared_ptr<Counter> counter, ports::WatchId id)
      : desktop_(desktop), counter_(std::move(counter)), id_(id) {}
  DesktopServices& desktop_;
  std::shared_ptr<Counter> counter_;
  ports::WatchId id_;
};

// Worker thread. Re-evaluates `holds` on the main thread now and after every
// change of that kind until it returns true or `timeout` passes. Returns
// whether it held.
Result<bool> wait_on_main_until(DesktopServices& desktop, ports::DesktopChange change,
                                const std::function<bool()>& holds,
                                std::chrono::milliseconds timeout);

}  // namespace quillo
