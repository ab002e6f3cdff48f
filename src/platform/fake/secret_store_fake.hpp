#pragma once
// An in-memory keyring for tests that have no session bus.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/ports/secret_store.hpp"

namespace quillo::fake {

class FakeSecretStore final : public ports::SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view service,
                                         std::string_view account) override;
  Status set(std::string_view service, std::string_view account,
             std::string_view password) override;
  Status remove(std::string_view service, std::string_view account) override;

  // While set, every call fails with this text and changes nothing, the way
  // an unreachable keyring behaves.
  void fail_with(std::optional<std::string> error);

 private:
  using Key = std::pair<std::string, std::string>;
  std::mutex mutex_;
  std::map<Key, std::string> items_;
  std::optional<std::string> error_;
};

}  // namespace quillo::fake
