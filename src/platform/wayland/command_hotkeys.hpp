#pragma once
// Shortcuts where no program may take keys (Wayland without the desktop's
// shortcut service): the user binds the key in the desktop's own settings to
// `quillo --open-prompt [--prompt ID]`, which reaches the running instance.
// The program keeps the accelerators it was given, so the pages can show
// the line to bind, but no key press reaches it from here.

#include <string>
#include <vector>

#include "core/ports/hotkeys.hpp"

namespace quillo::wayland {

class CommandHotkeys final : public ports::Hotkeys {
 public:
  Status register_hotkey(const shortcuts::Accelerator& accelerator,
                         ports::HotkeyHandler handler) override;
  Status unregister_hotkey(const shortcuts::Accelerator& accelerator) override;
  // Nothing is grabbed, so a recorder needs nothing let go: its keys reach
  // the page as they would anyway.
  Status suspend() override { return ok_status(); }
  Status resume() override { return ok_status(); }
  const std::vector<std::string>& registered() const { return registered_; }

 private:
  std::vector<std::string> registered_;  // canonical accelerator texts
};

}  // namespace quillo::wayland
