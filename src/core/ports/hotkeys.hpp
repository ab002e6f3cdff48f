#pragma once
// System-wide hotkeys: a key combination that reaches this process whichever
// application has the keyboard focus.

#include <functional>
#include <string>

#include "core/common/result.hpp"
#include "core/common/accelerator.hpp"

namespace quillo::ports {

enum class KeyState { Pressed, Released };

// Called on the main thread for every press and release of the combination.
// With auto-repeat the press may be reported more than once, the release is
// reported once, when the key goes up.
using HotkeyHandler = std::function<void(KeyState)>;

// The registration errors every implementation uses.
namespace hotkey_errors {
inline std::string already_registered(const shortcuts::Accelerator& a) {
  return "Shortcut " + a.to_string() + " is already registered";
}
inline std::string taken_by_other(const shortcuts::Accelerator& a) {
  return "Shortcut " + a.to_string() + " is already in use by another application";
}
inline std::string not_registered(const shortcuts::Accelerator& a) {
  return "Shortcut " + a.to_string() + " is not registered";
}
}  // namespace hotkey_errors

// Every method runs on the main thread only.
class Hotkeys {
 public:
  virtual ~Hotkeys() = default;
  // Fails with a displayable text when the combination is already registered
  // by this process or held by another application; nothing stays grabbed
  // after a failure.
  virtual Status register_hotkey(const shortcuts::Accelerator& accelerator,
                                 HotkeyHandler handler) = 0;
  // Fails when the combination is not registered by this process.
  virtual Status unregister_hotkey(const shortcuts::Accelerator& accelerator) = 0;

  // While suspended, no combination is taken from the other windows: every
  // key reaches the window with the focus, so a shortcut recorder can record
  // a combination this process holds, and nothing fires. Registrations made
  // meanwhile are checked as at any time and kept; resume takes every
  // registered combination again. A combination another application took in
  // the meantime is dropped, and resume fails naming it. Both are idempotent.
  virtual Status suspend() = 0;
  virtual Status resume() = 0;
};

}  // namespace quillo::ports
