/*
 * Keeps a locked map from request id to cancel flag and callback, and generates the random ids.
 * Cancelling leaves the entry in place; only remove takes it out, so until then a repeated cancel
 * succeeds and runs the callback again.
 */
#include "core/llm/request_state.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace quillo::llm {

void RequestState::insert(const std::string& id, CancelFlag flag, std::function<void()> on_cancel) {
  std::lock_guard lock(mutex_);
  active_requests_[id] = Entry{std::move(flag), std::move(on_cancel)};
}

bool RequestState::cancel(const std::string& id) {
  std::function<void()> on_cancel;
  {
    std::lock_guard lock(mutex_);
    auto it = active_requests_.find(id);
    if (it == active_requests_.end()) return false;
    it->second.flag->store(true);
    // Copied so that it outlives the entry, which another thread may remove once the lock is gone.
    // Calling it under the lock would deadlock if it led back to remove.
    on_cancel = it->second.on_cancel;
  }
  if (on_cancel) on_cancel();
  return true;
}

void RequestState::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  active_requests_.erase(id);
}

std::size_t RequestState::size() const {
  std::lock_guard lock(mutex_);
  return active_requests_.size();
}

std::string new_request_id() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;  // randombytes works even when init reports "already done"
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give groups of 8-4-4-4-12 digits: 32 digits and 4 hyphens fill
    // the reserved 36.
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[bytes[i] >> 4]);
    id.push_back(kHex[bytes[i] & 0x0F]);
  }
  return id;
}

}  // namespace quillo::llm
