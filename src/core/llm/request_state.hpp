#pragma once
// The registry of streaming requests that have not ended yet, through which
// a running stream can be cancelled.

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quillo::llm {

// Shared between the registry and the request's task. It only ever goes from
// false to true, so a plain atomic store and load suffice: a late sighting
// merely delays the cancellation to the next arrival.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class RequestState {
 public:
  // Registers the id; an entry with the same id is replaced. `on_cancel`
  // runs after the flag is set by cancel(), outside the lock: it ends the
  // request's transfer at once instead of at its next arrival.
  void insert(const std::string& id, CancelFlag flag, std::function<void()> on_cancel = {});
  // Sets the id's flag. False when the id is not registered.
  bool cancel(const std::string& id);
  // Removing an absent id does nothing.
  void remove(const std::string& id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  struct Entry {
    CancelFlag flag;
    std::function<void()> on_cancel;
  };
  std::map<std::string, Entry, std::less<>> active_requests_;
};

// A random version-4 UUID in canonical lower-case form (36 characters).
std::string new_request_id();

}  // namespace quillo::llm
