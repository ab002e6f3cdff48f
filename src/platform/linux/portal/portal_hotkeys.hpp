#pragma once
// Shortcuts through the desktop's shortcut service (the portal's
// GlobalShortcuts interface): the program names each shortcut and the key it
// would like; the desktop binds it (and may let the user choose another key)
// and reports its presses and releases.
//
// Every change of the set is one new portal session: the set is bound anew
// in a session of its own (the old one closed), because a session takes
// its shortcuts once. Changes made in one turn of the main loop share one
// bind. Registration answers at once; what the desktop makes of it arrives
// later (state()), and a refusal leaves the key to the command the user can
// bind in the desktop's settings, which always works.

#include <gio/gio.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/ports/hotkeys.hpp"

namespace quillo::linux_desktop {

class PortalHotkeys final : public ports::Hotkeys {
 public:
  enum class State {
    Idle,     // nothing to bind (no shortcut registered)
    Binding,  // a bind is on its way
    Bound,    // the desktop took the set last asked for
    Refused,  // the user refused the last bind
    Failed,   // the portal failed or did not answer
  };

  // `bus`: the session bus, on which the portal's GlobalShortcuts was found.
  explicit PortalHotkeys(GDBusConnection* bus);
  ~PortalHotkeys() override;
  PortalHotkeys(const PortalHotkeys&) = delete;
  PortalHotkeys& operator=(const PortalHotkeys&) = delete;

  Status register_hotkey(const shortcuts::Accelerator& accelerator,
                         ports::HotkeyHandler handler) override;
  Status unregister_hotkey(const shortcuts::Accelerator& accelerator) override;
  // The desktop holds the keys, not this program, so nothing can be let go
  // for a recorder: while suspended, presses are dropped instead of fired.
  Status suspend() override;
  Status resume() override;

  // Any thread.
  State state() const;
  // Why the last bind did not succeed (empty after a success).
  std::string error() const;
  // The keys the desktop reports for each bound shortcut id, as it words
  // them ("trigger_description"), kept up to date when the user changes
  // them in the desktop's settings.
  std::map<std::string, std::string> triggers() const;

  // The id the desktop knows a shortcut by, and the key asked for in the
  // portal's trigger syntax ("CTRL+SHIFT+space"); nothing for a key with
  // no name there.
  static std::string shortcut_id(const shortcuts::Accelerator& accelerator);
  static std::optional<std::string> preferred_trigger(const shortcuts::Accelerator& accelerator);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quillo::linux_desktop
