#pragma once
// The keyring's error texts, as the windows show them. The desktop's keyring
// (platform/linux) words its failures with these, and the pages' fake native
// side words the same failures the same way (the command-table dump prints
// them for the pages' parity test).

#include <string>
#include <string_view>

namespace quillo::keyring_errors {

// Nobody on the session bus keeps secrets (no Secret Service running).
inline std::string unavailable(std::string_view reason) {
  return "No keyring available: " + std::string(reason);
}

// The keyring refused or failed one operation.
inline std::string failed(std::string_view reason) {
  return "Keyring error: " + std::string(reason);
}

// Nowhere to save a new password: the default collection is locked and its
// unlock prompt went unanswered, or there is none.
inline std::string no_usable_collection(std::string_view reason = {}) {
  std::string text = failed("The system keyring is locked or has no default collection");
  return reason.empty() ? text : text + " (" + std::string(reason) + ")";
}

}  // namespace quillo::keyring_errors
