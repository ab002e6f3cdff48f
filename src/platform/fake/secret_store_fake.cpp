/*
 * Keeps passwords in a map keyed by the service and account pair. Every method holds the one mutex
 * throughout, and the three store operations check the injected error before they touch the map.
 */
#include "platform/fake/secret_store_fake.hpp"

namespace quillo::fake {

Result<std::optional<std::string>> FakeSecretStore::get(std::string_view service,
                                                        std::string_view account) {
  std::lock_guard lock(mutex_);
  if (error_) return make_error(*error_);
  auto it = items_.find(Key(service, account));
  // A missing entry is a success holding no value, which callers can tell apart from a failing
  // store.
  if (it == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status FakeSecretStore::set(std::string_view service, std::string_view account,
                            std::string_view password) {
  std::lock_guard lock(mutex_);
  if (error_) return make_error(*error_);
  items_[Key(service, account)] = std::string(password);
  return ok_status();
}

Status FakeSecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (error_) return make_error(*error_);
  // Erasing an absent key does nothing, so removing twice still succeeds.
  items_.erase(Key(service, account));
  return ok_status();
}

void FakeSecretStore::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  // Passing nullopt ends the failure; the stored items are still there.
  error_ = std::move(error);
}

}  // namespace quillo::fake
