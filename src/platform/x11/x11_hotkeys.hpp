#pragma once
// System-wide hotkeys by passive key grabs on the root window.

#include <map>
#include <string>
#include <vector>

#include "core/ports/hotkeys.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::x11 {

class X11Hotkeys final : public ports::Hotkeys {
 public:
  // The connection must outlive this object; its events are taken over.
  explicit X11Hotkeys(Connection& connection);
  ~X11Hotkeys() override;

  Status register_hotkey(const shortcuts::Accelerator& accelerator,
                         ports::HotkeyHandler handler) override;
  Status unregister_hotkey(const shortcuts::Accelerator& accelerator) override;
  Status suspend() override;
  Status resume() override;

 private:
  struct Grab {
    KeyCode keycode = 0;
    unsigned int modifiers = 0;
    // The exact modifier states grabbed (the lock variants of `modifiers`),
    // kept because the keymap may move NumLock before they are let go.
    std::vector<unsigned int> variants;
    ports::HotkeyHandler handler;
    bool down = false;
  };

  void on_event(XEvent& event);
  unsigned int modifier_mask(std::uint8_t modifiers) const;
  std::vector<unsigned int> lock_variants(unsigned int modifiers) const;
  // Grabs every lock variant of the keymap as it is now (kept in `entry`);
  // on an error lets go of all of them again and returns the X error code
  // (0 when all were taken).
  int grab(Grab& entry);
  void ungrab(const Grab& grab);
  void read_modifier_masks();

  Connection& connection_;
  std::map<std::string, Grab> grabs_;  // by canonical accelerator text
  bool detectable_repeat_ = false;
  bool suspended_ = false;  // nothing grabbed; grabs_ holds what resume takes
  unsigned int alt_mask_ = Mod1Mask;
  unsigned int super_mask_ = Mod4Mask;
  unsigned int num_lock_mask_ = Mod2Mask;
};

}  // namespace quillo::x11
