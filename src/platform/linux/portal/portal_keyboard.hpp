#pragma once
// Synthetic keystrokes through the desktop's remote-control service (the
// portal's RemoteDesktop interface), for compositors that offer ordinary
// clients no virtual keyboard (GNOME, KDE). The desktop asks the user once
// whether this program may send keys; where the portal can keep the answer,
// it hands out a token that the next run presents instead of asking again
// (kept in a file only the user can read).
//
// The session is asked for once per run, by start(); a refusal, a failure or
// a session the desktop ends later leaves a keyboard that cannot synthesise
// until the program runs again, so no paste ever raises a second dialog.

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/ports/input.hpp"

namespace quillo::linux_desktop {

// The window the desktop's question belongs to, so that it comes up over
// that window rather than behind it: its handle in the portal's form
// ("wayland:…"; empty for none) and how to give the handle back.
struct ParentWindow {
  std::string handle;
  std::function<void()> release;
};
// Finds the window at the moment of asking and answers once (maybe later).
using ParentWindowSource = std::function<void(std::function<void(ParentWindow)> done)>;

class PortalKeyboard final : public ports::Keyboard {
 public:
  enum class State { Idle, Starting, Started, Refused, Failed, Closed };

  // `version`: the portal's RemoteDesktop version (2 and later keep the
  // permission between runs). `token_file`: where the token is kept.
  PortalKeyboard(GDBusConnection* bus, unsigned version, std::filesystem::path token_file);
  ~PortalKeyboard() override;
  PortalKeyboard(const PortalKeyboard&) = delete;
  PortalKeyboard& operator=(const PortalKeyboard&) = delete;

  // Where the desktop's question goes; without one it has no parent.
  void set_parent_window(ParentWindowSource source);
  // Asks the desktop for a keyboard, unless this run already asked.
  void start();
  // The desktop granted a keyboard and the session is open. Before the
  // first start() this starts it, so the answer comes for a later paste.
  bool can_synthesize() override;
  // The user's own request: a session that was refused, failed or ended is
  // asked for again (the one way to a second dialog in a run).
  bool request_permission() override;
  // The desktop merges this session's keys with the user's keyboard: the
  // user's modifiers as GDK last heard them.
  bool user_holds_modifiers() override;
  Result<std::unique_ptr<ports::KeyboardSession>> open() override;

  State state() const;
  std::string error() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quillo::linux_desktop
