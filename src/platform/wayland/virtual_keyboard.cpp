/*
 * Types keystrokes through a virtual keyboard device on a private Wayland connection. The
 * constructor connects and collects the seat and the keyboard manager; the first open() then picks
 * a keymap, uploads it and creates the device, and each session presses and clicks keys through
 * that one device. Keysyms are looked up in the same keymap that was uploaded, so the codes sent
 * mean to the receiving client what key_for found. Requests are only queued or flushed when sent;
 * sync() is what waits for the compositor, with a time limit.
 */
#include "platform/wayland/virtual_keyboard.hpp"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/common/text.hpp"
#include "core/common/timing.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace quillo::wayland {

namespace {

using Clock = std::chrono::steady_clock;

// Every exchange with the compositor waits at most this long (a compositor
// that stops reading must not hang the main thread).
bool bounded_roundtrip(wl_display* display, std::chrono::milliseconds timeout) {
  struct Flag {
    bool done = false;
  };
  Flag flag;
  // The compositor answers requests in order, so this callback fires only after everything sent
  // earlier on the connection has been processed.
  wl_callback* callback = wl_display_sync(display);
  static const wl_callback_listener listener = {[](void* data, wl_callback*, uint32_t) {
    if (data) static_cast<Flag*>(data)->done = true;
  }};
  wl_callback_add_listener(callback, &listener, &flag);
  Clock::time_point deadline = Clock::now() + timeout;
  bool failed = false;
  while (!flag.done && !failed) {
    // prepare_read refuses while events are still queued, so these are dispatched first. Once it
    // succeeds, the read must be either carried out or cancelled, which is why each exit below
    // cancels it.
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) failed = true;
      if (flag.done || failed) break;
    }
    if (flag.done || failed) break;
    // EAGAIN only means the socket is full for now; the rest stays buffered, so it does not count
    // as a failure.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      failed = true;
      break;
    }
    // Worked out anew on each pass, so unrelated events cannot stretch the wait. The check for
    // zero also keeps a negative number from poll, which would take it as no limit; with 0.4 ms
    // left the cast gives 0 and the wait ends.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      wl_display_cancel_read(display);
      break;
    }
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready > 0) {
      if (wl_display_read_events(display) < 0) failed = true;
    } else {
      wl_display_cancel_read(display);
      // A signal merely interrupts the wait; the loop goes round again with the time that is left.
      if (ready < 0 && errno != EINTR) failed = true;
    }
    if (!failed && wl_display_dispatch_pending(display) < 0) failed = true;
  }
  bool done = flag.done;
  // A late answer must not write to the flag on this stack.
  wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(callback), nullptr);
  wl_callback_destroy(callback);
  return done && !failed;
}

struct Globals {
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* manager = nullptr;
  uint32_t capabilities = 0;
};

void on_capabilities(void* data, wl_seat*, uint32_t capabilities) {
  // Later changes are not followed: the device is made once.
  if (data) static_cast<Globals*>(data)->capabilities = capabilities;
}
void on_seat_name(void*, wl_seat*, const char*) {}
// libwayland keeps the pointer to a listener table rather than a copy, so the tables live at
// namespace scope, as long as any proxy using them.
const wl_seat_listener kSeatListener = {on_capabilities, on_seat_name};

// Runs during the constructor's first roundtrip. Binding the seat here makes the compositor send
// its capabilities, which arrive by the end of the second one.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
    // Version 3 for wl_keyboard.release; only the first seat is used.
    globals->seat = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min<uint32_t>(version, 3)));
    wl_seat_add_listener(globals->seat, &kSeatListener, globals);
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

// The keymap one wl_keyboard of the seat announces.
struct KeymapRead {
  std::string text;
  bool got = false;
};
// The descriptor belongs to the receiver of the event, so it is closed on every path, even when
// the format is not usable or the mapping fails. strnlen keeps the read inside the mapping if the
// text has no NUL.
void on_keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* read = static_cast<KeymapRead*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      const char* text = static_cast<const char*>(map);
      read->text.assign(text, strnlen(text, size));
      read->got = true;
      munmap(map, size);
    }
  }
  close(fd);
}
// The empty handlers have to be there: libwayland aborts when an event arrives whose listener
// entry is null.
void on_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void on_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void on_key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void on_modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void on_repeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {on_keymap, on_enter,     on_leave,
                                                on_key,    on_modifiers, on_repeat};

uint32_t now_ms() {
  // The monotonic clock, as the compositor stamps its own events.
  auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
  // The cut to 32 bits wraps after about 49.7 days (2^32 ms), so these stamps serve for
  // differences, not as absolute times.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_boot).count());
}

std::pair<xkb_keysym_t, xkb_keysym_t> modifier_keysyms(ports::ModifierKey key) {
  switch (key) {
    case ports::ModifierKey::Alt: return {XKB_KEY_Alt_L, XKB_KEY_Alt_R};
    case ports::ModifierKey::Control: return {XKB_KEY_Control_L, XKB_KEY_Control_R};
    case ports::ModifierKey::Shift: return {XKB_KEY_Shift_L, XKB_KEY_Shift_R};
    case ports::ModifierKey::Super: return {XKB_KEY_Super_L, XKB_KEY_Super_R};
  }
  return {XKB_KEY_NoSymbol, XKB_KEY_NoSymbol};
}

// One run of keystrokes. It records the codes it holds down and the modifier mask it last set, so
// that it can undo exactly those. It refers to the VirtualKeyboard without owning it, so the
// keyboard must outlive the session.
class VirtualKeyboardSession final : public ports::KeyboardSession {
 public:
  explicit VirtualKeyboardSession(VirtualKeyboard& keyboard) : keyboard_(keyboard) {}
  ~VirtualKeyboardSession() override {
    // Lifts whatever is still held, so a shortcut abandoned halfway does not leave Control stuck
    // down. A destructor cannot report errors, so the results are dropped.
    for (unsigned code : down_) (void)keyboard_.send_key(code, false);
    if (!down_.empty() || mods_ != 0) (void)keyboard_.send_modifiers(0);
    (void)keyboard_.sync();
  }

  Status press(ports::ModifierKey key) override {
    auto code = keyboard_.key_for(modifier_keysyms(key).first);
    if (!code) return make_error("The keyboard layout has no key for this modifier");
    if (auto st = keyboard_.send_key(*code, true); !st) return st;
    down_.push_back(*code);
    // The modifiers request carries the whole state, not a change, hence the running mask: with
    // Control at bit 2 and Shift at bit 0, pressing both in turn sends 4 and then 5.
    mods_ |= keyboard_.mask_of(key);
    return keyboard_.send_modifiers(mods_);
  }

  // The user's own keys are on another device: only what this device
  // pressed is down here.
  Status release(ports::ModifierKey key) override {
    auto [left, right] = modifier_keysyms(key);
    // press() uses the left key only, but both sides are tried; a side that the keymap lacks or
    // that is not held is skipped, so releasing an unpressed modifier succeeds without sending
    // anything.
    for (xkb_keysym_t sym : {left, right}) {
      auto code = keyboard_.key_for(sym);
      if (!code) continue;
      auto it = std::find(down_.begin(), down_.end(), *code);
      if (it == down_.end()) continue;
      if (auto st = keyboard_.send_key(*code, false); !st) return st;
      down_.erase(it);
    }
    if (mods_ & keyboard_.mask_of(key)) {
      mods_ &= ~keyboard_.mask_of(key);
      return keyboard_.send_modifiers(mods_);
    }
    return ok_status();
  }

  Status click_character(char character) override {
    // The cast keeps a byte above 127 from being sign-extended: 0xE9 becomes code point 233, not
    // 0xFFFFFFE9.
    return click(xkb_utf32_to_keysym(static_cast<unsigned char>(character)),
                 std::string("the character ") + character);
  }

  Status click_key(ports::NamedKey key) override {
    switch (key) {
      case ports::NamedKey::Insert: return click(XKB_KEY_Insert, "Insert");
    }
    return make_error("Unknown key");
  }

 private:
  Status click(xkb_keysym_t sym, const std::string& what) {
    auto code = keyboard_.key_for(sym);
    if (!code) return make_error("The keyboard layout has no key typing " + what);
    if (auto st = keyboard_.send_key(*code, true); !st) return st;
    if (auto st = keyboard_.send_key(*code, false); !st) return st;
    // Waits so that the click has been processed before the caller goes on, for instance to
    // release the modifiers around it.
    return keyboard_.sync();
  }

  VirtualKeyboard& keyboard_;
  std::vector<unsigned> down_;
  unsigned mods_ = 0;
};

}  // namespace

VirtualKeyboard::VirtualKeyboard() {
  display_ = wl_display_connect(nullptr);
  if (!display_) {
    error_ = "Cannot connect to the Wayland display: " + errno_text(errno);
    return;
  }
  auto* globals = new Globals;  // until the seat forgets it, below
  wl_registry* registry = wl_display_get_registry(display_);
  wl_registry_add_listener(registry, &kRegistryListener, globals);
  // Twice: the globals, then the seat's capabilities.
  bool answered = bounded_roundtrip(display_, timing::kWaylandRoundtripTimeout) &&
                  bounded_roundtrip(display_, timing::kWaylandRoundtripTimeout);
  wl_registry_destroy(registry);
  seat_ = globals->seat;
  manager_ = globals->manager;
  seat_has_keyboard_ = globals->capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
  // The seat proxy lives on after globals is deleted, and a later capabilities event would still
  // reach on_capabilities; the null makes it do nothing.
  if (seat_) wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(seat_), nullptr);
  delete globals;
  if (!answered) error_ = "The Wayland compositor did not answer";
}

// Objects made from the connection go before the connection itself, and the flush sends their
// destroy requests before the disconnect drops the buffer.
VirtualKeyboard::~VirtualKeyboard() {
  if (device_) zwp_virtual_keyboard_v1_destroy(device_);
  if (manager_) zwp_virtual_keyboard_manager_v1_destroy(manager_);
  if (seat_) wl_seat_destroy(seat_);
  if (display_) {
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
}

bool VirtualKeyboard::can_synthesize() { return display_ && seat_ && manager_; }

Result<std::string> VirtualKeyboard::seat_keymap() {
  // Asking a seat for a keyboard it never announced is a protocol error, which would end the
  // connection.
  if (seat_has_keyboard_) {
    KeymapRead read;
    wl_keyboard* keyboard = wl_seat_get_keyboard(seat_);
    // The listener writes to a local, so the keyboard is released before this function returns.
    wl_keyboard_add_listener(keyboard, &kKeyboardListener, &read);
    bool answered = bounded_roundtrip(display_, timing::kWaylandRoundtripTimeout);
    wl_keyboard_release(keyboard);
    if (answered && read.got) return read.text;
  }
  // No keyboard on the seat (or it sent no keymap): XKB's defaults, which
  // follow XKB_DEFAULT_LAYOUT and its siblings.
  xkb_keymap* fallback = xkb_keymap_new_from_names(xkb_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!fallback) return make_error("No keyboard layout could be built");
  char* text = xkb_keymap_get_as_string(fallback, XKB_KEYMAP_FORMAT_TEXT_V1);
  xkb_keymap_unref(fallback);
  if (!text) return make_error("No keyboard layout could be built");
  std::string out(text);
  // xkbcommon allocates the string with malloc and leaves it to the caller to free.
  std::free(text);
  return out;
}

Status VirtualKeyboard::make_device() {
  if (device_) return ok_status();
  // Checked before can_synthesize(), which is also false after a failed connection, so that the
  // caller gets the real cause.
  if (!error_.empty()) return make_error(error_);
  if (!can_synthesize())
    return make_error("This compositor does not let programs send keys (no virtual keyboard)");
  if (!xkb_) xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!xkb_) return make_error("No keyboard layout could be built");
  auto text = seat_keymap();
  if (!text) return text.error();
  keymap_ = xkb_keymap_new_from_string(xkb_, text->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                       XKB_KEYMAP_COMPILE_NO_FLAGS);
  // A keymap made for one program's keys (another virtual keyboard's) may
  // lack the paste keys: XKB's defaults then.
  if (!keymap_ || !key_for(XKB_KEY_v) || !key_for(XKB_KEY_Control_L)) {
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = xkb_keymap_new_from_names(xkb_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap_) return make_error("No keyboard layout could be built");
    char* fallback = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!fallback) return make_error("No keyboard layout could be built");
    // The text has to follow keymap_: uploading the seat's text while looking codes up in the
    // defaults would type the wrong keys.
    text = std::string(fallback);
    std::free(fallback);
  }
  int fd = memfd_create("quillo-keymap", MFD_CLOEXEC);
  if (fd < 0) return make_error("Cannot hand the keyboard layout over: " + errno_text(errno));
  const std::size_t size = text->size() + 1;  // with its NUL, as the protocol wants
  bool written = write(fd, text->c_str(), size) == static_cast<ssize_t>(size);
  if (!written) {
    close(fd);
    return make_error("Cannot hand the keyboard layout over: " + errno_text(errno));
  }
  device_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
  zwp_virtual_keyboard_v1_keymap(device_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<uint32_t>(size));
  // libwayland duplicated the descriptor when the request was queued, so ours can be closed before
  // anything is flushed.
  close(fd);
  return sync();
}

Result<std::unique_ptr<ports::KeyboardSession>> VirtualKeyboard::open() {
  if (auto st = make_device(); !st) return st.error();
  return std::unique_ptr<ports::KeyboardSession>(std::make_unique<VirtualKeyboardSession>(*this));
}

// Scans the keymap from its lowest keycode and returns the first match, or nothing before a keymap
// is loaded. Only level 0, the key without modifiers, is searched, because click() adds no Shift:
// 'v' is found where 'V' is not.
std::optional<unsigned> VirtualKeyboard::key_for(unsigned keysym) const {
  if (!keymap_) return std::nullopt;
  // The first layout only: the device's group stays 0.
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_);
       code <= xkb_keymap_max_keycode(keymap_); ++code) {
    xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, code, 0);
    for (xkb_level_index_t level = 0; level < std::min<xkb_level_index_t>(levels, 1); ++level) {
      const xkb_keysym_t* syms = nullptr;
      int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
      for (int i = 0; i < count; ++i) {
        // XKB keycodes are the kernel's plus 8.
        if (syms[i] == keysym && code >= 8) return code - 8;
      }
    }
  }
  return std::nullopt;
}

unsigned VirtualKeyboard::mask_of(ports::ModifierKey key) const {
  if (!keymap_) return 0;
  const char* name = XKB_MOD_NAME_CTRL;
  switch (key) {
    case ports::ModifierKey::Alt: name = XKB_MOD_NAME_ALT; break;
    case ports::ModifierKey::Control: name = XKB_MOD_NAME_CTRL; break;
    case ports::ModifierKey::Shift: name = XKB_MOD_NAME_SHIFT; break;
    case ports::ModifierKey::Super: name = XKB_MOD_NAME_LOGO; break;
  }
  xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, name);
  // An index of 2 gives the mask 4. A modifier the keymap does not know gives 0, which leaves the
  // session's mask unchanged.
  return index == XKB_MOD_INVALID ? 0 : 1u << index;
}

Status VirtualKeyboard::send_key(unsigned code, bool down) {
  if (!device_) return make_error("No virtual keyboard");
  zwp_virtual_keyboard_v1_key(
      device_, now_ms(), code,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  if (wl_display_flush(display_) < 0 && errno != EAGAIN)
    return make_error("The Wayland connection failed: " + errno_text(errno));
  return ok_status();
}

Status VirtualKeyboard::send_modifiers(unsigned depressed) {
  if (!device_) return make_error("No virtual keyboard");
  // The three zeros are the latched and locked modifiers and the layout group, the same group 0
  // that key_for searches.
  zwp_virtual_keyboard_v1_modifiers(device_, depressed, 0, 0, 0);
  if (wl_display_flush(display_) < 0 && errno != EAGAIN)
    return make_error("The Wayland connection failed: " + errno_text(errno));
  return ok_status();
}

Status VirtualKeyboard::sync() {
  if (!bounded_roundtrip(display_, timing::kWaylandRoundtripTimeout))
    return make_error("The Wayland compositor did not take the keys");
  return ok_status();
}

}  // namespace quillo::wayland
