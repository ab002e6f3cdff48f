/*
 * Sends key presses through the desktop portal's remote-control interface once the user has
 * allowed it. Permission is gained in a chain of asynchronous calls: create a session, select the
 * keyboard, fetch a parent window for the dialog, then start; each answer triggers the next step,
 * and any refusal ends the chain in a final state. A stored token can spare the user the question
 * on later runs. After that, open() hands out keyboard sessions which put keys into one shared
 * queue, emptied one portal call at a time. Portal callbacks hold the shared state weakly,
 * keyboard sessions hold it strongly.
 */
#include "platform/linux/portal/portal_keyboard.hpp"

#include <gdk/gdk.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <vector>

#include "core/common/atomic_file.hpp"
#include "core/common/log.hpp"
#include "core/common/timing.hpp"
#include "platform/linux/portal/portal_request.hpp"

namespace quillo::linux_desktop {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
// A bit in a device mask: requested in SelectDevices and tested again in the answer to Start.
constexpr guint32 kKeyboardDevice = 1;
constexpr guint32 kPersistUntilRevoked = 2;
constexpr std::size_t kMaxTokenLength = 256;

// The left-hand key stands for each modifier, so press and release name the same keysym.
xkb_keysym_t modifier_keysym(ports::ModifierKey key) {
  switch (key) {
    case ports::ModifierKey::Alt: return XKB_KEY_Alt_L;
    case ports::ModifierKey::Control: return XKB_KEY_Control_L;
    case ports::ModifierKey::Shift: return XKB_KEY_Shift_L;
    case ports::ModifierKey::Super: return XKB_KEY_Super_L;
  }
  return XKB_KEY_NoSymbol;
}

// A token is the portal's own text; anything else in the file (a partial
// write by hand, another file's content) is not presented.
bool plausible_token(const std::string& token) {
  if (token.empty() || token.size() > kMaxTokenLength) return false;
  return std::all_of(token.begin(), token.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_' || c == '.'; });
}

}  // namespace

// State shared by the portal callbacks and the open keyboard sessions. A keyboard session can
// outlive the PortalKeyboard; the portal session is gone by then, and send() drops its keys.
struct PortalKeyboard::Shared : std::enable_shared_from_this<PortalKeyboard::Shared> {
  GDBusConnection* bus = nullptr;
  unsigned version = 1;
  std::filesystem::path token_file;
  std::unique_ptr<portal::Session> session;
  State state = State::Idle;
  std::string error;
  std::deque<std::pair<xkb_keysym_t, bool>> queue;  // keys not yet sent, in order
  // True while a key awaits its answer; send() then only queues, and the answer moves the queue
  // on.
  bool sending = false;
  ParentWindowSource parent_source;
  ParentWindow parent;  // held while the question is up

  // Clearing the window afterwards makes a second call harmless, as when on_started() gives the
  // parent back and then calls fail(), which does so again.
  static void give_back(ParentWindow& window) {
    if (window.release) window.release();
    window = {};
  }
  void release_parent() { give_back(parent); }

  // Version 1 of the interface has no restore tokens, so there the file is neither read nor
  // written.
  bool persists() const { return version >= 2; }

  std::string read_token() const {
    std::ifstream in(token_file);
    std::string token;
    // With a null character as delimiter this reads the whole file rather than one line, so extra
    // lines make the token implausible instead of being ignored.
    if (in) std::getline(in, token, '\0');
    while (!token.empty() && (token.back() == '\n' || token.back() == ' ')) token.pop_back();
    return plausible_token(token) ? token : std::string();
  }

  void save_token(const std::string& token) const {
    // Checked before writing too, so an unusable token does not overwrite the one already stored.
    if (!plausible_token(token)) return;
    auto st = write_file_atomically(token_file.parent_path(), token_file.filename().string(),
                                    token + "\n");
    // The token itself stays out of the log: it stands for the permission.
    if (!st) log::error("Failed to keep the keyboard permission: " + st.error_message());
  }

  // The common end of each unsuccessful path, also used when the desktop closes a running session.
  // start() does nothing from the states set here; only request_permission() leads back to Idle.
  void fail(State why, std::string message) {
    release_parent();
    session.reset();
    state = why;
    error = std::move(message);
    log::error("Desktop keyboard: " + error);
  }

  void start() {
    // Callable any number of times: only the first call from Idle does anything, so a refused user
    // is not asked again on every key.
    if (state != State::Idle) return;
    state = State::Starting;
    std::weak_ptr<Shared> weak = shared_from_this();
    portal::create_session(bus, kInterface, nullptr, timing::kPortalDialogTimeout,
                           [weak](portal::SessionOutcome created) {
                             if (auto self = weak.lock()) self->on_session(std::move(created));
                           });
  }

  void on_session(portal::SessionOutcome created) {
    if (auto* refusal = std::get_if<portal::Refusal>(&created)) {
      fail(refusal->by_user ? State::Refused : State::Failed,
           "no remote-control session: " + refusal->message);
      return;
    }
    const std::string& handle = std::get<std::string>(created);
    std::weak_ptr<Shared> weak = shared_from_this();
    // The desktop can end the session at any later time, during the questions or after keys have
    // been sent.
    session = std::make_unique<portal::Session>(bus, handle, [weak] {
      if (auto self = weak.lock()) self->fail(State::Closed, "the desktop ended the session");
    });
    // Empty when there is no usable token; the option is then left out and the desktop decides as
    // for a first request.
    std::string restore = persists() ? read_token() : std::string();
    portal::call_request(
        bus, kInterface, "SelectDevices",
        [&](GVariantBuilder* options) {
          g_variant_builder_add(options, "{sv}", "types", g_variant_new_uint32(kKeyboardDevice));
          if (persists()) {
            g_variant_builder_add(options, "{sv}", "persist_mode",
                                  g_variant_new_uint32(kPersistUntilRevoked));
            if (!restore.empty())
              g_variant_builder_add(options, "{sv}", "restore_token",
                                    g_variant_new_string(restore.c_str()));
          }
          return g_variant_new("(oa{sv})", handle.c_str(), options);
        },
        timing::kPortalDialogTimeout,
        [weak](portal::RequestOutcome answer) {
          if (auto self = weak.lock()) self->on_selected(std::move(answer));
        });
  }

  void on_selected(portal::RequestOutcome outcome) {
    // The session may have closed while the answer was on its way; fail() has then already set the
    // final state, which must not be overwritten.
    if (state != State::Starting || !session) return;
    if (auto* refusal = std::get_if<portal::Refusal>(&outcome)) {
      fail(refusal->by_user ? State::Refused : State::Failed,
           "no keyboard was offered: " + refusal->message);
      return;
    }
    std::weak_ptr<Shared> weak = shared_from_this();
    if (!parent_source) {
      ask_to_start({});
      return;
    }
    // The window may arrive later. If the shared state is gone by then, the window still has to be
    // given back, which is why give_back() is static.
    parent_source([weak](ParentWindow found) {
      if (auto self = weak.lock()) {
        self->ask_to_start(std::move(found));
      } else {
        give_back(found);
      }
    });
  }

  // Start is the call that puts the question to the user.
  void ask_to_start(ParentWindow found) {
    // The same check again, as the session may have ended while the window was being fetched.
    if (state != State::Starting || !session) {
      give_back(found);
      return;
    }
    // Held until the answer, because the dialog refers to this window by its handle.
    parent = std::move(found);
    std::weak_ptr<Shared> weak = shared_from_this();
    std::string handle = session->handle();
    portal::call_request(
        bus, kInterface, "Start",
        [&](GVariantBuilder* options) {
          return g_variant_new("(osa{sv})", handle.c_str(), parent.handle.c_str(), options);
        },
        timing::kPortalDialogTimeout,
        [weak](portal::RequestOutcome answer) {
          if (auto self = weak.lock()) self->on_started(std::move(answer));
        });
  }

  void on_started(portal::RequestOutcome outcome) {
    // Nothing leaks on this return: fail() and the destructor, which are what end the session,
    // release the parent too.
    if (state != State::Starting || !session) return;
    release_parent();
    if (auto* refusal = std::get_if<portal::Refusal>(&outcome)) {
      fail(refusal->by_user ? State::Refused : State::Failed,
           "sending keys was not allowed: " + refusal->message);
      return;
    }
    GVariant* results = std::get<portal::Variant>(outcome).get();
    // Stays 0 if the answer names no devices. A mask of 3 contains the keyboard bit and passes; a
    // mask of 2 does not, and counts as a refusal.
    guint32 devices = 0;
    g_variant_lookup(results, "devices", "u", &devices);
    if (!(devices & kKeyboardDevice)) {
      fail(State::Refused, "sending keys was not allowed: the desktop granted no keyboard");
      return;
    }
    const gchar* token = nullptr;
    // Replaces the stored token on each start that returns one.
    if (persists() && g_variant_lookup(results, "restore_token", "&s", &token)) save_token(token);
    state = State::Started;
    error.clear();
  }

  // The portal handles each call on a thread of its own and may pass two
  // calls on in either order (a key's release before its press): each key
  // goes once the portal has answered the one before.
  void send(xkb_keysym_t keysym, bool down) {
    // Without a session the key is dropped silently. Otherwise the first key starts the chain, and
    // those after it wait in the queue.
    if (!session) return;
    queue.emplace_back(keysym, down);
    if (!sending) send_next();
  }

  void send_next() {
    // A lost session discards what is left, and clearing the flag lets a later send() start a new
    // chain.
    if (queue.empty() || !session) {
      queue.clear();
      sending = false;
      return;
    }
    sending = true;
    auto [keysym, down] = queue.front();
    queue.pop_front();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    std::weak_ptr<Shared> weak = shared_from_this();
    portal::call_method(bus, kInterface, "NotifyKeyboardKeysym",
                        g_variant_new("(oa{sv}iu)", session->handle().c_str(), &options,
                                      static_cast<gint32>(keysym), down ? 1u : 0u),
                        [weak](Status st) {
                          if (!st)
                            log::error("The desktop did not take a key: " + st.error_message());
                          // Goes on even after an error, so that one rejected press does not hold
                          // back the releases behind it.
                          if (auto self = weak.lock()) self->send_next();
                        });
  }
};

namespace {

// The keys go out after the routine returns, in order (Shared::send); the
// routine itself never waits for the portal.
class PortalKeyboardSession final : public ports::KeyboardSession {
 public:
  explicit PortalKeyboardSession(std::shared_ptr<PortalKeyboard::Shared> shared)
      : shared_(std::move(shared)) {}
  ~PortalKeyboardSession() override {
    // Lets go of whatever is still held, last pressed first: Control then Shift is released as
    // Shift then Control. This keeps a caller that returns early from leaving a modifier down.
    for (auto it = down_.rbegin(); it != down_.rend(); ++it) shared_->send(*it, false);
  }

  Status press(ports::ModifierKey key) override {
    if (auto st = usable(); !st) return st;
    xkb_keysym_t sym = modifier_keysym(key);
    shared_->send(sym, true);
    // Each press is recorded, so a key pressed twice needs two releases, or the destructor sends
    // the missing one.
    down_.push_back(sym);
    return ok_status();
  }

  // Only what this session pressed: the user's own keys are on a device of
  // their own, which the desktop keeps apart.
  Status release(ports::ModifierKey key) override {
    if (auto st = usable(); !st) return st;
    xkb_keysym_t sym = modifier_keysym(key);
    auto it = std::find(down_.begin(), down_.end(), sym);
    // Not held by this session, so there is nothing to send and no error.
    if (it == down_.end()) return ok_status();
    shared_->send(sym, false);
    down_.erase(it);
    return ok_status();
  }

  Status click_character(char character) override {
    // Limited to a to z, which need no modifier; a capital would need Shift as well.
    if (character < 'a' || character > 'z')
      return make_error(std::string("Cannot type the character ") + character);
    return click(xkb_utf32_to_keysym(static_cast<unsigned char>(character)));
  }

  Status click_key(ports::NamedKey key) override {
    switch (key) {
      case ports::NamedKey::Insert: return click(XKB_KEY_Insert);
    }
    return make_error("Unknown key");
  }

 private:
  // Checked when a key is queued. Success from press() or click() thus means the key was accepted
  // into the queue, not that the desktop has taken it.
  Status usable() const {
    if (shared_->state != PortalKeyboard::State::Started)
      return make_error("The desktop no longer lets Quillo send keys");
    return ok_status();
  }

  Status click(xkb_keysym_t sym) {
    if (auto st = usable(); !st) return st;
    // Both halves are queued together, so a click never needs an entry in down_.
    shared_->send(sym, true);
    shared_->send(sym, false);
    return ok_status();
  }

  std::shared_ptr<PortalKeyboard::Shared> shared_;
  // Modifiers held by this session, in the order they were pressed.
  std::vector<xkb_keysym_t> down_;
};

}  // namespace

PortalKeyboard::PortalKeyboard(GDBusConnection* bus, unsigned version,
                               std::filesystem::path token_file)
    : shared_(std::make_shared<Shared>()) {
  // Only stores what is needed; nothing is asked of the user until start() runs.
  shared_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
  shared_->version = version;
  shared_->token_file = std::move(token_file);
}

PortalKeyboard::~PortalKeyboard() {
  // The window and the session go before the bus reference, as closing the session needs the
  // connection.
  shared_->release_parent();
  shared_->session.reset();
  g_object_unref(shared_->bus);
}

void PortalKeyboard::set_parent_window(ParentWindowSource source) {
  // Read once the device selection is answered, so it has to be set before then to have an effect;
  // without it the dialog gets no parent window.
  shared_->parent_source = std::move(source);
}

void PortalKeyboard::start() { shared_->start(); }

bool PortalKeyboard::can_synthesize() {
  // Asking also sets the permission chain going, so the first call usually returns false and a
  // later one true.
  shared_->start();
  return shared_->state == State::Started;
}

bool PortalKeyboard::user_holds_modifiers() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  // Caps Lock and Num Lock are left out on purpose of the mask: they can stay on without any key
  // being held.
  constexpr guint kChordModifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK |
                                    GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK;
  return (gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(display)) & kChordModifiers) != 0;
}

bool PortalKeyboard::request_permission() {
  // The way out of a final state, so the user can be asked again. Keys left from the ended session
  // are discarded, or they would be sent in the new one.
  if (shared_->state == State::Refused || shared_->state == State::Failed ||
      shared_->state == State::Closed) {
    shared_->state = State::Idle;
    shared_->error.clear();
    shared_->queue.clear();
  }
  return can_synthesize();
}

Result<std::unique_ptr<ports::KeyboardSession>> PortalKeyboard::open() {
  switch (shared_->state) {
    case State::Started:
      return std::unique_ptr<ports::KeyboardSession>(
          std::make_unique<PortalKeyboardSession>(shared_));
    case State::Idle:
    case State::Starting:
      // Never waits for the user: it starts the chain if need be and reports an error, and the
      // caller has to try again later.
      shared_->start();
      return make_error("The desktop has not yet allowed Quillo to send keys");
    case State::Refused: return make_error("The desktop did not allow Quillo to send keys");
    case State::Failed:
    case State::Closed:
      return make_error("The desktop cannot take keys from Quillo: " + shared_->error);
  }
  return make_error("The desktop cannot take keys from Quillo");
}

PortalKeyboard::State PortalKeyboard::state() const { return shared_->state; }
std::string PortalKeyboard::error() const { return shared_->error; }

}  // namespace quillo::linux_desktop
