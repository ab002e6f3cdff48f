/*
 * Keeps a table of shortcuts and has the desktop portal bind the whole table whenever it changes.
 * Registering or unregistering edits the table and schedules an idle callback; that opens a portal
 * session, sends the list, and records which triggers the desktop granted. The portal's signals
 * then come back through one dispatcher, which finds the handler by shortcut id. All of this lives
 * in a shared state object that the asynchronous callbacks hold only weakly, so an answer that
 * arrives after destruction finds nothing to act on. A generation number drops answers that belong
 * to an earlier bind.
 */
#include "platform/linux/portal/portal_hotkeys.hpp"

#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <unordered_map>

#include "core/common/log.hpp"
#include "core/common/timing.hpp"
#include "platform/linux/portal/portal_request.hpp"

namespace quillo::linux_desktop {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

// The keysym each accelerator key types on a US layout: the portal's trigger
// syntax names keys by their XKB keysym names.
xkb_keysym_t keysym_of(const std::string& key) {
  // Letters and digits are contiguous in the keysym table, so an offset is enough: "C" is two past
  // XKB_KEY_a, which gives c. The lower-case symbol is used because Shift is named separately in
  // the trigger.
  if (key.size() == 1) {
    char c = key[0];
    if (c >= 'A' && c <= 'Z') return XKB_KEY_a + (c - 'A');
    if (c >= '0' && c <= '9') return XKB_KEY_0 + (c - '0');
  }
  // "F12" parses to 12 and becomes XKB_KEY_F1 + 11. The first digit must be 1 to 9, so "F0" drops
  // through to the table, as does "F25", and both end as no symbol.
  if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 24) return XKB_KEY_F1 + (n - 1);
  }
  // clang-format off
  static const std::unordered_map<std::string, xkb_keysym_t> named = {
      {"Minus", XKB_KEY_minus}, {"Equal", XKB_KEY_equal}, {"Backquote", XKB_KEY_grave},
      {"BracketLeft", XKB_KEY_bracketleft}, {"BracketRight", XKB_KEY_bracketright},
      {"Backslash", XKB_KEY_backslash}, {"Semicolon", XKB_KEY_semicolon},
      {"Quote", XKB_KEY_apostrophe}, {"Comma", XKB_KEY_comma}, {"Period", XKB_KEY_period},
      {"Slash", XKB_KEY_slash}, {"IntlBackslash", XKB_KEY_less},
      {"Up", XKB_KEY_Up}, {"Down", XKB_KEY_Down}, {"Left", XKB_KEY_Left}, {"Right", XKB_KEY_Right},
      {"Home", XKB_KEY_Home}, {"End", XKB_KEY_End}, {"PageUp", XKB_KEY_Prior},
      {"PageDown", XKB_KEY_Next}, {"Insert", XKB_KEY_Insert}, {"Delete", XKB_KEY_Delete},
      {"Space", XKB_KEY_space}, {"Enter", XKB_KEY_Return}, {"Tab", XKB_KEY_Tab},
      {"Backspace", XKB_KEY_BackSpace}, {"Escape", XKB_KEY_Escape}, {"ContextMenu", XKB_KEY_Menu},
      {"Num0", XKB_KEY_KP_0}, {"Num1", XKB_KEY_KP_1}, {"Num2", XKB_KEY_KP_2},
      {"Num3", XKB_KEY_KP_3}, {"Num4", XKB_KEY_KP_4}, {"Num5", XKB_KEY_KP_5},
      {"Num6", XKB_KEY_KP_6}, {"Num7", XKB_KEY_KP_7}, {"Num8", XKB_KEY_KP_8},
      {"Num9", XKB_KEY_KP_9}, {"NumAdd", XKB_KEY_KP_Add}, {"NumSubtract", XKB_KEY_KP_Subtract},
      {"NumMultiply", XKB_KEY_KP_Multiply}, {"NumDivide", XKB_KEY_KP_Divide},
      {"NumDecimal", XKB_KEY_KP_Decimal}, {"NumEnter", XKB_KEY_KP_Enter},
      {"NumEqual", XKB_KEY_KP_Equal}, {"PrintScreen", XKB_KEY_Print}, {"Pause", XKB_KEY_Pause},
      {"AudioVolumeUp", XKB_KEY_XF86AudioRaiseVolume},
      {"AudioVolumeDown", XKB_KEY_XF86AudioLowerVolume},
      {"AudioVolumeMute", XKB_KEY_XF86AudioMute}, {"MediaPlayPause", XKB_KEY_XF86AudioPlay},
      {"MediaStop", XKB_KEY_XF86AudioStop}, {"MediaTrackNext", XKB_KEY_XF86AudioNext},
      {"MediaTrackPrevious", XKB_KEY_XF86AudioPrev},
  };
  // clang-format on
  auto it = named.find(key);
  // No symbol makes preferred_trigger() return nothing, which in turn makes register_hotkey()
  // refuse the key.
  return it == named.end() ? XKB_KEY_NoSymbol : it->second;
}

// ASCII only and independent of the locale, so that an id does not change with the user's language
// settings.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(g_ascii_tolower(c));
  return text;
}

// The keys as the desktop's dialog shows them to the user: the canonical
// text's "CommandOrControl" means nothing but Control here.
std::string readable(const shortcuts::Accelerator& accelerator) {
  std::string text;
  if (accelerator.modifiers & shortcuts::modifier::kControl) text += "Ctrl+";
  if (accelerator.modifiers & shortcuts::modifier::kAlt) text += "Alt+";
  if (accelerator.modifiers & shortcuts::modifier::kShift) text += "Shift+";
  if (accelerator.modifiers & shortcuts::modifier::kSuper) text += "Super+";
  return text + accelerator.key;
}

}  // namespace

std::string PortalHotkeys::shortcut_id(const shortcuts::Accelerator& accelerator) {
  // Stable across runs, so the desktop keeps the user's own choice of key
  // for the same shortcut.
  std::string id;
  // The fixed order of modifiers gives one id per combination: Control, Shift and "Space" make
  // "control-shift-space". The id is also the key of the entries table, so changing this format
  // changes what counts as a duplicate.
  if (accelerator.modifiers & shortcuts::modifier::kControl) id += "control-";
  if (accelerator.modifiers & shortcuts::modifier::kAlt) id += "alt-";
  if (accelerator.modifiers & shortcuts::modifier::kShift) id += "shift-";
  if (accelerator.modifiers & shortcuts::modifier::kSuper) id += "super-";
  return id + lower(accelerator.key);
}

std::optional<std::string> PortalHotkeys::preferred_trigger(
    const shortcuts::Accelerator& accelerator) {
  xkb_keysym_t sym = keysym_of(accelerator.key);
  if (sym == XKB_KEY_NoSymbol) return std::nullopt;
  char name[64];
  // The call returns the length of the name, or a negative number for an invalid keysym; neither
  // that nor an empty name can be offered.
  if (xkb_keysym_get_name(sym, name, sizeof name) <= 0) return std::nullopt;
  std::string trigger;
  if (accelerator.modifiers & shortcuts::modifier::kControl) trigger += "CTRL+";
  if (accelerator.modifiers & shortcuts::modifier::kAlt) trigger += "ALT+";
  if (accelerator.modifiers & shortcuts::modifier::kShift) trigger += "SHIFT+";
  if (accelerator.modifiers & shortcuts::modifier::kSuper) trigger += "LOGO+";
  return trigger + name;
}

// State that must be reachable from D-Bus and main loop callbacks. PortalHotkeys owns it;
// callbacks take a weak pointer and lock it for the length of one call.
struct PortalHotkeys::Shared : std::enable_shared_from_this<PortalHotkeys::Shared> {
  struct Entry {
    shortcuts::Accelerator accelerator;
    ports::HotkeyHandler handler;
  };

  GDBusConnection* bus = nullptr;
  std::map<std::string, Entry> entries;  // by shortcut id
  std::unique_ptr<portal::Session> session;
  // Signal subscription ids, kept so that the destructor can unsubscribe.
  guint activated = 0;
  guint deactivated = 0;
  guint changed = 0;
  // Source id of the scheduled bind, zero when none is waiting.
  guint idle = 0;
  // True from the start of bind() until on_bound() or fail(); a change made in between only sets
  // dirty, and whichever of the two ends the bind schedules the next.
  bool binding = false;
  bool dirty = false;
  bool suspended = false;
  unsigned generation = 0;  // of the bind in flight; older answers are dropped
  // Written on the main thread; read from any (the session's traits).
  std::atomic<State> state = State::Idle;
  std::string error;
  std::map<std::string, std::string> triggers;

  // The shortcuts as the portal takes them: a(sa{sv}).
  GVariant* shortcut_list() const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [id, entry] : entries) {
      GVariantBuilder details;
      g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
      std::string description = "Open Quillo's prompt window (" + readable(entry.accelerator) + ")";
      g_variant_builder_add(&details, "{sv}", "description",
                            g_variant_new_string(description.c_str()));
      if (auto trigger = preferred_trigger(entry.accelerator))
        g_variant_builder_add(&details, "{sv}", "preferred_trigger",
                              g_variant_new_string(trigger->c_str()));
      g_variant_builder_add(&list, "(s@a{sv})", id.c_str(), g_variant_builder_end(&details));
    }
    // The result is a floating reference. Both callers sink it, because they hand it to a builder
    // and still have to release it themselves.
    return g_variant_builder_end(&list);
  }

  // Asks for a bind of the current entries. During a bind it only leaves a mark, and with an idle
  // callback already waiting it does nothing, so three registrations in a row lead to a single
  // bind.
  void schedule() {
    if (binding) {
      dirty = true;
      return;
    }
    if (idle) return;
    // The weak pointer sits on the heap because the C callback takes one raw pointer. The destroy
    // notifier frees it whether the source has run or was removed by the destructor.
    std::weak_ptr<Shared>* weak = new std::weak_ptr<Shared>(shared_from_this());
    idle = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          if (auto self = static_cast<std::weak_ptr<Shared>*>(data)->lock()) {
            // Cleared first: the source ends with this call, and a stale id would block later
            // schedules and be removed a second time in the destructor.
            self->idle = 0;
            self->bind();
          }
          return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<Shared>*>(data); });
  }

  // Ends a bind without success, or reports a session that closed later. The entries stay
  // registered, but nothing is retried unless a change came in during the bind.
  void fail(State why, std::string message) {
    binding = false;
    state = why;
    error = std::move(message);
    log::error("Desktop shortcuts: " + error);
    if (dirty) {
      dirty = false;
      schedule();
    }
  }

  void bind() {
    if (session) session.reset();  // closes it: its shortcuts go with it
    triggers.clear();
    // Whatever changed up to now is already in the entries this bind will send.
    dirty = false;
    // With the last shortcut gone, closing the old session was all there was to do; no empty
    // session is opened.
    if (entries.empty()) {
      state = State::Idle;
      error.clear();
      return;
    }
    binding = true;
    state = State::Binding;
    // Each callback below carries this number. If a later bind has raised it from 4 to 5, an
    // answer still carrying 4 is ignored.
    unsigned gen = ++generation;
    std::weak_ptr<Shared> weak = shared_from_this();
    // Sinking gives this function a reference of its own. A floating list would be consumed by the
    // builder, and the unref after the call would then release one reference too many.
    GVariant* shortcuts = g_variant_ref_sink(shortcut_list());
    portal::create_session(
        bus, kInterface,
        // Some desktops read the shortcuts from here only.
        [&](GVariantBuilder* options) {
          g_variant_builder_add(options, "{sv}", "shortcuts", shortcuts);
        },
        timing::kPortalDialogTimeout,
        [weak, gen](portal::SessionOutcome created) {
          auto self = weak.lock();
          if (!self || gen != self->generation) return;
          self->on_session(std::move(created));
        });
    g_variant_unref(shortcuts);
  }

  void on_session(portal::SessionOutcome created) {
    if (auto* refusal = std::get_if<portal::Refusal>(&created)) {
      // The state separates a user's no from a portal that failed, since the two may call for
      // different advice.
      fail(refusal->by_user ? State::Refused : State::Failed,
           "no shortcut session: " + refusal->message);
      return;
    }
    const std::string& handle = std::get<std::string>(created);
    std::weak_ptr<Shared> weak = shared_from_this();
    unsigned gen = generation;
    // Runs when the desktop ends the session, which may be long after a successful bind. The
    // reported triggers go too, as nothing is bound any more.
    session = std::make_unique<portal::Session>(bus, handle, [weak, gen] {
      auto self = weak.lock();
      if (!self || gen != self->generation) return;
      self->session.reset();
      self->triggers.clear();
      self->fail(State::Failed, "the desktop closed the shortcut session");
    });
    // Built anew from the entries, so a change made while the session was being created is already
    // included here; its dirty mark still causes another bind afterwards.
    GVariant* shortcuts = g_variant_ref_sink(shortcut_list());
    portal::call_request(
        bus, kInterface, "BindShortcuts",
        [&](GVariantBuilder* options) {
          return g_variant_new("(o@a(sa{sv})sa{sv})", handle.c_str(), shortcuts, "", options);
        },
        timing::kPortalDialogTimeout,
        [weak, gen](portal::RequestOutcome answer) {
          auto self = weak.lock();
          if (!self || gen != self->generation) return;
          self->on_bound(std::move(answer));
        });
    g_variant_unref(shortcuts);
  }

  // Replaces the whole map, so a shortcut missing from the list loses its old trigger.
  void take_triggers(GVariant* list) {
    triggers.clear();
    GVariantIter iter;
    const gchar* id = nullptr;
    GVariant* details = nullptr;
    g_variant_iter_init(&iter, list);
    // The id is borrowed from the list, while details is a new reference on each round and has to
    // be released in the loop.
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &details)) {
      // The lookup leaves this untouched when the key is missing, so the shortcut still gets an
      // entry and counts as bound.
      const gchar* trigger = "";
      g_variant_lookup(details, "trigger_description", "&s", &trigger);
      triggers[id] = trigger;
      g_variant_unref(details);
    }
  }

  void on_bound(portal::RequestOutcome outcome) {
    if (auto* refusal = std::get_if<portal::Refusal>(&outcome)) {
      // Drops the session before failing, so that on_signal() ignores anything still arriving for
      // it.
      session.reset();
      fail(refusal->by_user ? State::Refused : State::Failed,
           "the shortcuts were not bound: " + refusal->message);
      return;
    }
    GVariant* results = std::get<portal::Variant>(outcome).get();
    // Returns a new reference, or null if the answer holds no such list; the triggers then stay as
    // they are.
    GVariant* bound = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (bound) {
      take_triggers(bound);
      g_variant_unref(bound);
    }
    binding = false;
    state = State::Bound;
    error.clear();
    // A shortcut the desktop left out is one it gave to someone else.
    for (const auto& [id, entry] : entries) {
      // Logged only: the state stays Bound even when some or all shortcuts were left out, and
      // triggers() shows which ones made it.
      if (!triggers.count(id)) log::error(ports::hotkey_errors::taken_by_other(entry.accelerator));
    }
    if (dirty) {
      dirty = false;
      schedule();
    }
  }

  void on_signal(const gchar* member, GVariant* parameters) {
    if (!session) return;
    if (std::string_view(member) == "ShortcutsChanged") {
      const gchar* handle = nullptr;
      GVariant* list = nullptr;
      // The type is checked before unpacking, because g_variant_get() requires a matching format.
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
      g_variant_get(parameters, "(&o@a(sa{sv}))", &handle, &list);
      // The subscription does not filter by session, so the handle decides whether the signal
      // concerns the current one.
      if (session->handle() == handle) take_triggers(list);
      g_variant_unref(list);
      return;
    }
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* handle = nullptr;
    const gchar* id = nullptr;
    g_variant_get_child(parameters, 0, "&o", &handle);
    g_variant_get_child(parameters, 1, "&s", &id);
    // Presses and releases are both dropped while suspended, so a key pressed before suspend() and
    // let go during it never reports its release.
    if (session->handle() != handle || suspended) return;
    // The desktop may still report a shortcut that was unregistered a moment ago, until the next
    // bind replaces the session.
    auto it = entries.find(id);
    if (it == entries.end() || !it->second.handler) return;
    // A copy: the handler may unregister its own shortcut.
    ports::HotkeyHandler handler = it->second.handler;
    // Only three members are subscribed and ShortcutsChanged was handled above, so anything but
    // Activated is Deactivated.
    handler(std::string_view(member) == "Activated" ? ports::KeyState::Pressed
                                                    : ports::KeyState::Released);
  }
};

namespace {
void on_shortcut_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* member, GVariant* parameters, gpointer data) {
  // The lock keeps the state alive through the handler, even if the handler destroys the
  // PortalHotkeys object.
  if (auto self = static_cast<std::weak_ptr<PortalHotkeys::Shared>*>(data)->lock())
    self->on_signal(member, parameters);
}
void delete_weak(gpointer data) { delete static_cast<std::weak_ptr<PortalHotkeys::Shared>*>(data); }
}  // namespace

PortalHotkeys::PortalHotkeys(GDBusConnection* bus) : shared_(std::make_shared<Shared>()) {
  shared_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
  // Each subscription gets a weak pointer of its own, because GLib frees each one separately
  // through delete_weak.
  for (auto [member, id] : {std::pair{"Activated", &shared_->activated},
                            std::pair{"Deactivated", &shared_->deactivated},
                            std::pair{"ShortcutsChanged", &shared_->changed}}) {
    *id = g_dbus_connection_signal_subscribe(bus, portal::kBusName, kInterface, member,
                                             portal::kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                             on_shortcut_signal, new std::weak_ptr<Shared>(shared_),
                                             delete_weak);
  }
}

// The bus reference goes last, since unsubscribing and closing the session still need the
// connection.
PortalHotkeys::~PortalHotkeys() {
  for (guint id : {shared_->activated, shared_->deactivated, shared_->changed})
    g_dbus_connection_signal_unsubscribe(shared_->bus, id);
  if (shared_->idle) g_source_remove(shared_->idle);
  shared_->session.reset();
  g_object_unref(shared_->bus);
}

Status PortalHotkeys::register_hotkey(const shortcuts::Accelerator& accelerator,
                                      ports::HotkeyHandler handler) {
  std::string id = shortcut_id(accelerator);
  // Duplicates are judged by id, so the first handler stays in place and the second registration
  // fails.
  if (shared_->entries.count(id))
    return make_error(ports::hotkey_errors::already_registered(accelerator));
  // Refused here, while the caller can still be told; later failures show up only in state() and
  // the log.
  if (!preferred_trigger(accelerator))
    return make_error("Shortcut " + accelerator.to_string() +
                      " cannot be offered to the desktop: its key has no name there");
  shared_->entries[id] = {accelerator, std::move(handler)};
  shared_->schedule();
  return ok_status();
}

Status PortalHotkeys::unregister_hotkey(const shortcuts::Accelerator& accelerator) {
  auto it = shared_->entries.find(shortcut_id(accelerator));
  if (it == shared_->entries.end())
    return make_error(ports::hotkey_errors::not_registered(accelerator));
  shared_->entries.erase(it);
  // Removing one of three shortcuts binds the other two again in a new session.
  shared_->schedule();
  return ok_status();
}

Status PortalHotkeys::suspend() {
  shared_->suspended = true;
  return ok_status();
}

Status PortalHotkeys::resume() {
  shared_->suspended = false;
  return ok_status();
}

PortalHotkeys::State PortalHotkeys::state() const { return shared_->state; }
std::string PortalHotkeys::error() const { return shared_->error; }
std::map<std::string, std::string> PortalHotkeys::triggers() const { return shared_->triggers; }

}  // namespace quillo::linux_desktop
