#include "platform/x11/x11_input.hpp"

#include <array>
#include <set>

namespace quillo::x11 {

namespace {

Display* open_display(const std::string& name) {
  return XOpenDisplay(name.empty() ? nullptr : name.c_str());
}

bool has_xtest(Display* display) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == True;
}

std::array<KeySym, 2> sides(ports::ModifierKey key) {
  switch (key) {
    case ports::ModifierKey::Alt: return {XK_Alt_L, XK_Alt_R};
    case ports::ModifierKey::Control: return {XK_Control_L, XK_Control_R};
    case ports::ModifierKey::Shift: return {XK_Shift_L, XK_Shift_R};
    case ports::ModifierKey::Super: return {XK_Super_L, XK_Super_R};
  }
  return {NoSymbol, NoSymbol};
}

class X11KeyboardSession final : public ports::KeyboardSession {
 public:
  explicit X11KeyboardSession(Display* display) : display_(display) {}

  ~X11KeyboardSession() override {
    // A failed routine must not leave Control held in the user's session.
    for (KeyCode code : held_) XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
    XCloseDisplay(display_);
  }

  Status press(ports::ModifierKey key) override {
    KeyCode code = XKeysymToKeycode(display_, sides(key)[0]);
    if (code == 0) return make_error("The keyboard has no such modifier key");
    if (auto st = send(code, true); !st) return st;
    held_.insert(code);
    return ok_status();
  }

  Status release(ports::ModifierKey key) override {
    // Only keys that are down get a release: a release of a key that is up
    // is at best ignored and at worst confuses an application.
    char keys[32];
    XQueryKeymap(display_, keys);
    for (KeySym sym : sides(key)) {
      KeyCode code = XKeysymToKeycode(display_, sym);
      if (code == 0 || !(keys[code / 8] & (1 << (code % 8)))) continue;
      if (auto st = send(code, false); !st) return st;
      held_.erase(code);
    }
    return ok_status();
  }

  Status click_character(char character) override {
    auto code = key_for(static_cast<KeySym>(static_cast<unsigned char>(character)));
    if (!code) {
      return make_error(std::string("No key types '") + character +
                        "' in the current keyboard layout");
    }
    return click(*code);
  }

  Status click_key(ports::NamedKey key) override {
    KeySym symbol = key == ports::NamedKey::Insert ? XK_Insert : NoSymbol;
    KeyCode code = XKeysymToKeycode(display_, symbol);
    if (code == 0) return make_error("The keyboard has no Insert key");
    return click(code);
  }

 private:
  Status click(KeyCode code) {
    if (auto st = send(code, true); !st) return st;
    held_.insert(code);
    if (auto st = send(code, false); !st) return st;
    held_.erase(code);
    return ok_status();
  }

  Status send(KeyCode code, bool down) {
    if (!XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime)) {
      return make_error("The X server refused a synthetic key event");
    }
    // Each event is on the server before the next pause starts.
    XSync(display_, False);
    return ok_status();
  }

  // The key that types `symbol` without Shift: first in the active group,
  // then in the others. With a non-Latin group active (Russian, Greek) the
  // letter sits only in the Latin group; its key, pressed with the active
  // group, is exactly what the user's own Control+C would send, and
  // applications map it to their copy action the same way.
  std::optional<KeyCode> key_for(KeySym symbol) {
    XkbDescPtr xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) {
      KeyCode code = XKeysymToKeycode(display_, symbol);
      return code ? std::optional<KeyCode>(code) : std::nullopt;
    }
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    std::optional<KeyCode> found;
    auto search = [&](int group) {
      for (int code = xkb->min_key_code; code <= xkb->max_key_code && !found; ++code) {
        if (group >= XkbKeyNumGroups(xkb, code)) continue;
        if (XkbKeySymEntry(xkb, code, 0, group) == symbol) found = static_cast<KeyCode>(code);
      }
    };
    search(state.group);
    for (int group = 0; group < XkbNumKbdGroups && !found; ++group) {
      if (group != state.group) search(group);
    }
    XkbFreeKeyboard(xkb, 0, True);
    return found;
  }

  Display* display_;
  std::set<KeyCode> held_;
};

}  // namespace

bool X11Keyboard::can_synthesize() {
  if (can_synthesize_) return *can_synthesize_;
  Display* display = open_display(display_name_);
  if (!display) return false;  // not cached: the display may come later
  can_synthesize_ = has_xtest(display);
  XCloseDisplay(display);
  return *can_synthesize_;
}

Result<std::unique_ptr<ports::KeyboardSession>> X11Keyboard::open() {
  Display* display = open_display(display_name_);
  if (!display) return make_error("Cannot open the X display for keyboard input");
  if (!has_xtest(display)) {
    XCloseDisplay(display);
    return make_error("The X server does not offer synthetic input (XTEST)");
  }
  return std::unique_ptr<ports::KeyboardSession>(new X11KeyboardSession(display));
}

}  // namespace quillo::x11
