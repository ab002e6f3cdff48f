#pragma once
// Synthetic keyboard input: the copy and paste keystrokes sent to whatever
// application has the keyboard focus.

#include <memory>
#include <string>

#include "core/common/result.hpp"

namespace quillo::ports {

// Both sides of each modifier are meant (left and right keys).
enum class ModifierKey { Alt, Control, Shift, Super };

// Keys named by what they do rather than what they type.
enum class NamedKey { Insert };

// One open connection to the input system. Closing it (destruction) releases
// every key it still holds down, so an early return never leaves a modifier
// pressed in the user's session.
class KeyboardSession {
 public:
  virtual ~KeyboardSession() = default;
  virtual Status press(ModifierKey key) = 0;
  // Sends a release for both keys of the modifier that are down (from the
  // user's fingers or from an earlier synthetic event).
  virtual Status release(ModifierKey key) = 0;
  // Down and up of the key that types `character` (a lower-case ASCII
  // letter) in the keyboard layout active right now.
  virtual Status click_character(char character) = 0;
  // Down and up of a named key.
  virtual Status click_key(NamedKey key) = 0;
};

// Every method runs on the main thread only.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Whether this process may synthesise input at all (on X11: the display
  // offers the XTEST extension; never on a plain Wayland session).
  virtual bool can_synthesize() = 0;
  // The user asked for the permission: where the desktop asks the user
  // (a portal's dialog), ask again, even after a refusal. Whether keys can
  // be sent now; elsewhere there is nobody to ask.
  virtual bool request_permission() { return can_synthesize(); }
  // Whether the user still holds a modifier that a session cannot let go of
  // (desktops that merge every keyboard's modifiers into one state, where a
  // session releases only its own keys): a chord sent now would carry it.
  // Known only while a window of ours has the focus; false where a session
  // can let the user's modifiers go, or nothing is known.
  virtual bool user_holds_modifiers() { return false; }
  virtual Result<std::unique_ptr<KeyboardSession>> open() = 0;
};

}  // namespace quillo::ports
