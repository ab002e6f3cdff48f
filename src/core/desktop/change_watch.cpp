/*
 * Lets a worker wait for a desktop condition that is evaluated on the main thread. The watch
 * callback raises a mutex-guarded counter and wakes the worker, which asks the main thread to
 * evaluate again and then sleeps until the counter passes the value it last read. Callback and
 * watch object share ownership of the counter, so it lives as long as either needs it.
 */
#include "core/desktop/change_watch.hpp"

#include "core/common/timing.hpp"
#include "core/desktop/desktop.hpp"
#include "core/runtime/main_call.hpp"

namespace quillo {

Result<std::unique_ptr<ChangeWatch>> ChangeWatch::start(DesktopServices& desktop,
                                                        ports::DesktopChange change,
                                                        const std::function<void()>& also_on_main) {
  auto counter = std::make_shared<Counter>();
  auto id = call_on_main<ports::WatchId>(
      desktop.main_thread,
      [&desktop, change, counter, &also_on_main]() -> Result<ports::WatchId> {
        ports::WatchId watch = desktop.platform.selections().watch(change, [counter] {
          {
            std::lock_guard lock(counter->mutex);
            ++counter->changes;
          }
          counter->cv.notify_all();
        });
        // Runs after the registration, in the same main-thread call, so a change following this
        // first evaluation is already counted.
        if (also_on_main) also_on_main();
        return watch;
      },
      timing::kMainThreadCallTimeout);
  if (!id) return id.error();
  return std::unique_ptr<ChangeWatch>(new ChangeWatch(desktop, std::move(counter), *id));
}

ChangeWatch::~ChangeWatch() {
  // The posted task may run after the services are gone; the weak pointer turns it into a no-op
  // then.
  std::weak_ptr<DesktopServices> weak = desktop_.self;
  ports::WatchId id = id_;
  desktop_.main_thread.post([weak, id] {
    if (auto self = weak.lock()) self->platform.selections().unwatch(id);
  });
}

std::uint64_t ChangeWatch::changes() const {
  std::lock_guard lock(counter_->mutex);
  return counter_->changes;
}

bool ChangeWatch::wait_beyond(std::uint64_t seen, Clock::time_point deadline) const {
  std::unique_lock lock(counter_->mutex);
  return counter_->cv.wait_until(lock, deadline, [&] { return counter_->changes > seen; });
}

Result<bool> wait_on_main_until(DesktopServices& desktop, ports::DesktopChange change,
                                const std::function<bool()>& holds,
                                std::chrono::milliseconds timeout) {
  // Fixed once, so repeated changes do not extend the wait.
  auto deadline = ChangeWatch::Clock::now() + timeout;
  bool held = false;
  auto watch = ChangeWatch::start(desktop, change, [&] { held = holds(); });
  if (!watch) return watch.error();
  std::uint64_t seen = 0;  // changes before the last evaluation
  while (!held) {
    // Several changes share one evaluation: if three arrive, seen becomes 3, and a fourth during
    // the evaluation ends the next wait at once.
    if (!(*watch)->wait_beyond(seen, deadline)) return false;
    // Read before evaluating: a change after this wakes the next wait.
    seen = (*watch)->changes();
    auto now = call_on_main<bool>(
        desktop.main_thread, [&holds]() -> Result<bool> { return holds(); },
        timing::kMainThreadCallTimeout);
    if (!now) return now.error();
    held = *now;
  }
  return true;
}

}  // namespace quillo
