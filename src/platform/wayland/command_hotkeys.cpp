/*
 * Keeps a list of accelerators by their canonical text, which serves both to reject duplicates and
 * to find the entry to remove.
 */
#include "platform/wayland/command_hotkeys.hpp"

#include <algorithm>

namespace quillo::wayland {

// The handler is dropped unnamed, since no key press arrives here. A second registration of the
// same text fails and leaves the list unchanged.
Status CommandHotkeys::register_hotkey(const shortcuts::Accelerator& accelerator,
                                       ports::HotkeyHandler) {
  std::string text = accelerator.to_string();
  if (std::find(registered_.begin(), registered_.end(), text) != registered_.end())
    return make_error(ports::hotkey_errors::already_registered(accelerator));
  registered_.push_back(std::move(text));
  return ok_status();
}

Status CommandHotkeys::unregister_hotkey(const shortcuts::Accelerator& accelerator) {
  auto it = std::find(registered_.begin(), registered_.end(), accelerator.to_string());
  if (it == registered_.end()) return make_error(ports::hotkey_errors::not_registered(accelerator));
  registered_.erase(it);
  return ok_status();
}

}  // namespace quillo::wayland
