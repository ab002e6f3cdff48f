#include "platform/x11/x11_hotkeys.hpp"

#include <algorithm>
#include <array>

#include "platform/x11/x11_keys.hpp"

namespace quillo::x11 {

namespace {

// The modifier bit that carries `keysym` in the server's modifier map, or 0.
unsigned int mask_of(Display* display, XModifierKeymap* map, KeySym keysym) {
  KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return 0;
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[mod * map->max_keypermod + k] == code) return 1u << mod;
    }
  }
  return 0;
}

}  // namespace

X11Hotkeys::X11Hotkeys(Connection& connection) : connection_(connection) {
  Display* display = connection_.display();
  // With detectable auto-repeat a held key reports presses only, and one
  // release when it really goes up.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
  detectable_repeat_ = supported == True;
  read_modifier_masks();
  connection_.set_listener([this](XEvent& event) { on_event(event); });
}

X11Hotkeys::~X11Hotkeys() {
  connection_.set_listener(nullptr);
  if (!suspended_) {
    for (const auto& [name, entry] : grabs_) ungrab(entry);
  }
  XFlush(connection_.display());
}

void X11Hotkeys::read_modifier_masks() {
  Display* display = connection_.display();
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return;
  if (unsigned int m = mask_of(display, map, XK_Alt_L)) alt_mask_ = m;
  if (unsigned int m = mask_of(display, map, XK_Super_L)) super_mask_ = m;
  num_lock_mask_ = mask_of(display, map, XK_Num_Lock);
  XFreeModifiermap(map);
}

unsigned int X11Hotkeys::modifier_mask(std::uint8_t modifiers) const {
  unsigned int mask = 0;
  if (modifiers & shortcuts::modifier::kControl) mask |= ControlMask;
  if (modifiers & shortcuts::modifier::kShift) mask |= ShiftMask;
  if (modifiers & shortcuts::modifier::kAlt) mask |= alt_mask_;
  if (modifiers & shortcuts::modifier::kSuper) mask |= super_mask_;
  return mask;
}

std::vector<unsigned int> X11Hotkeys::lock_variants(unsigned int modifiers) const {
  // The server matches grabs on the exact modifier state, so NumLock and
  // CapsLock each need their own grab or the shortcut dies when they are on.
  std::vector<unsigned int> variants;
  for (unsigned int locks :
       {0u, static_cast<unsigned int>(LockMask), num_lock_mask_, num_lock_mask_ | LockMask}) {
    unsigned int state = modifiers | locks;
    // Without a NumLock key two pairs coincide; each state is grabbed once.
    if (std::find(variants.begin(), variants.end(), state) == variants.end()) {
      variants.push_back(state);
    }
  }
  return variants;
}

void X11Hotkeys::ungrab(const Grab& grab) {
  Display* display = connection_.display();
  ErrorTrap trap(display);
  for (unsigned int state : grab.variants) {
    XUngrabKey(display, grab.keycode, state, connection_.root());
  }
  trap.sync();
}

int X11Hotkeys::grab(Grab& entry) {
  Display* display = connection_.display();
  entry.variants = lock_variants(entry.modifiers);
  int error = 0;
  {
    ErrorTrap trap(display);
    for (unsigned int state : entry.variants) {
      XGrabKey(display, entry.keycode, state, connection_.root(), False, GrabModeAsync,
               GrabModeAsync);
    }
    error = trap.sync();
  }
  // BadAccess: another client holds one of the variants. Let go of the ones
  // we got so nothing half-registered stays behind.
  if (error != 0) ungrab(entry);
  return error;
}

Status X11Hotkeys::register_hotkey(const shortcuts::Accelerator& accelerator,
                                   ports::HotkeyHandler handler) {
  std::string name = accelerator.to_string();
  if (grabs_.count(name)) {
    return make_error(ports::hotkey_errors::already_registered(accelerator));
  }
  Display* display = connection_.display();
  auto keycode = keycode_for(display, accelerator.key);
  if (!keycode) {
    return make_error("Shortcut " + name + " uses a key this keyboard does not have");
  }
  read_modifier_masks();  // the keyboard may have been remapped since
  Grab entry{*keycode, modifier_mask(accelerator.modifiers), {}, std::move(handler), false};
  if (int error = grab(entry); error != 0) {
    if (error == BadAccess) return make_error(ports::hotkey_errors::taken_by_other(accelerator));
    return make_error("Shortcut " + name + " could not be registered (X error " +
                      std::to_string(error) + ")");
  }
  // Suspended: the combination was only tried (another client holding it
  // is refused now, not at resume); it is taken when the suspension ends.
  if (suspended_) ungrab(entry);
  grabs_.emplace(std::move(name), std::move(entry));
  return ok_status();
}

Status X11Hotkeys::unregister_hotkey(const shortcuts::Accelerator& accelerator) {
  auto it = grabs_.find(accelerator.to_string());
  if (it == grabs_.end()) return make_error(ports::hotkey_errors::not_registered(accelerator));
  if (!suspended_) ungrab(it->second);
  grabs_.erase(it);
  return ok_status();
}

Status X11Hotkeys::suspend() {
  if (suspended_) return ok_status();
  for (auto& [name, entry] : grabs_) {
    ungrab(entry);
    entry.down = false;
  }
  suspended_ = true;
  return ok_status();
}

Status X11Hotkeys::resume() {
  if (!suspended_) return ok_status();
  suspended_ = false;
  read_modifier_masks();
  std::string lost;
  for (auto it = grabs_.begin(); it != grabs_.end();) {
    if (grab(it->second) == 0) {
      ++it;
      continue;
    }
    lost += (lost.empty() ? "" : ", ") + it->first;
    it = grabs_.erase(it);
  }
  if (lost.empty()) return ok_status();
  return make_error("Shortcuts taken by another application meanwhile, no longer registered: " +
                    lost);
}

void X11Hotkeys::on_event(XEvent& event) {
  if (suspended_ || (event.type != KeyPress && event.type != KeyRelease)) return;
  const XKeyEvent& key = event.xkey;
  const unsigned int relevant = ControlMask | ShiftMask | alt_mask_ | super_mask_;

  if (event.type == KeyPress) {
    for (auto& [name, grab] : grabs_) {
      if (grab.keycode == key.keycode && (key.state & relevant) == grab.modifiers) {
        grab.down = true;
        auto handler = grab.handler;  // the handler may unregister itself
        handler(ports::KeyState::Pressed);
        return;
      }
    }
    return;
  }

  // Without detectable auto-repeat the server reports each repeat as a
  // release immediately followed by a press with the same time stamp.
  if (!detectable_repeat_ && XEventsQueued(connection_.display(), QueuedAfterReading) > 0) {
    XEvent next;
    XPeekEvent(connection_.display(), &next);
    if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time) {
      XNextEvent(connection_.display(), &next);
      return;
    }
  }
  // Matched by key alone: the modifiers may already be up at the release.
  for (auto& [name, grab] : grabs_) {
    if (grab.down && grab.keycode == key.keycode) {
      grab.down = false;
      auto handler = grab.handler;
      handler(ports::KeyState::Released);
      return;
    }
  }
}

}  // namespace quillo::x11
