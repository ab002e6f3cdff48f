#pragma once
// Synthetic keystrokes on wlroots compositors (sway, Hyprland, …) through
// the virtual-keyboard protocol, on a Wayland connection of our own.
//
// The device uploads the seat's own keymap (the one a keyboard of the seat
// announces), so the client that receives the keys keeps the user's layout;
// a seat without a keyboard gets the keymap XKB's defaults describe.

#include <memory>
#include <optional>
#include <string>

#include "core/ports/input.hpp"

struct wl_display;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;

namespace quillo::wayland {

class VirtualKeyboard final : public ports::Keyboard {
 public:
  // Connects to $WAYLAND_DISPLAY now; a compositor without the protocol
  // leaves a keyboard that cannot synthesise.
  VirtualKeyboard();
  ~VirtualKeyboard() override;
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  // The compositor offers the protocol (and a seat).
  bool can_synthesize() override;
  // The device is made at the first open and kept: a new device per
  // keystroke would make the compositor switch keymaps each time.
  Result<std::unique_ptr<ports::KeyboardSession>> open() override;

  // The keycode (Linux input code) typing `keysym` in the uploaded keymap.
  std::optional<unsigned> key_for(unsigned keysym) const;
  // The modifier's mask in the uploaded keymap.
  unsigned mask_of(ports::ModifierKey key) const;
  Status send_key(unsigned code, bool down);
  Status send_modifiers(unsigned depressed);
  // Waits (bounded) until the compositor has read everything sent so far.
  Status sync();

 private:
  Status make_device();
  Result<std::string> seat_keymap();

  wl_display* display_ = nullptr;
  wl_seat* seat_ = nullptr;
  bool seat_has_keyboard_ = false;
  zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
  zwp_virtual_keyboard_v1* device_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  std::string error_;  // why there is no device, once making it failed
};

}  // namespace quillo::wayland
