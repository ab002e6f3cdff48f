#pragma once
// Passwords kept in the desktop's keyring, one item per (service, account).
// Plain C++: the core registers the keyring commands against this interface
// without seeing the desktop's libraries.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace quillo::ports {

// Every method may block on the keyring (including an unlock prompt), for a
// bounded time; call from a worker thread, never the main thread. Error texts
// never contain the password.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // std::nullopt when no item matches.
  virtual Result<std::optional<std::string>> get(std::string_view service,
                                                 std::string_view account) = 0;
  // Creates or replaces the item.
  virtual Status set(std::string_view service, std::string_view account,
                     std::string_view password) = 0;
  // Removing an item that does not exist succeeds.
  virtual Status remove(std::string_view service, std::string_view account) = 0;
};

// The desktop's keyring (the Secret Service on Linux). When none is
// reachable every call fails with "No keyring available: <reason>"; there is
// deliberately no fallback that would keep passwords in a plain file.
std::unique_ptr<SecretStore> make_system_secret_store();

}  // namespace quillo::ports
