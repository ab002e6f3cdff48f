#pragma once
// Synthetic keystrokes through the XTEST extension.

#include <optional>
#include <string>

#include "core/ports/input.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::x11 {

class X11Keyboard final : public ports::Keyboard {
 public:
  // `display_name` empty: $DISPLAY.
  explicit X11Keyboard(std::string display_name = {}) : display_name_(std::move(display_name)) {}

  bool can_synthesize() override;
  // A fresh connection per routine: it sees the keymap and layout of this
  // moment, and nothing it pressed can outlive it.
  Result<std::unique_ptr<ports::KeyboardSession>> open() override;

 private:
  std::string display_name_;
  std::optional<bool> can_synthesize_;  // the display's extensions never change
};

}  // namespace quillo::x11
