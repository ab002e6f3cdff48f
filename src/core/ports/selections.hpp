#pragma once
// The desktop's selections beyond the clipboard's text: who owns them, the
// PRIMARY selection (the text the user has selected, held by the application
// that shows it), and notifications when an owner or the active window
// changes, so that the core waits for events instead of polling.

#include <cstdint>
#include <functional>
#include <string>

#include "core/common/result.hpp"
#include "core/ports/active_window.hpp"
#include "core/ports/clipboard.hpp"

namespace quillo::ports {

enum class Selection { Primary, Clipboard };

enum class DesktopChange {
  ClipboardOwner,  // some client took the CLIPBOARD selection
  ActiveWindow,    // the window manager made another window active
  Modifiers,       // the modifier keys held changed (heard while a window of ours has the focus)
};

using WatchId = std::uint64_t;

// Every method runs on the main thread only.
class Selections {
 public:
  virtual ~Selections() = default;
  // Whether the selection's owner belongs to the same application as
  // `app.window`: the same client connection, process or client leader.
  // False when nobody owns it or it cannot be told.
  virtual bool owned_by(Selection selection, const AppWindow& app) = 0;
  // Whether this process owns the selection (its own text, written here).
  virtual bool owned_by_this_process(Selection selection) = 0;
  // The selection's text from its owner; `done` runs once on the main
  // thread, possibly before this returns. Fails when the owner offers no
  // text.
  virtual void request_text(Selection selection, TextCallback done) = 0;
  // Takes the PRIMARY selection with `text` (what a terminal's Shift+Insert
  // pastes).
  virtual Status write_primary(const std::string& text) = 0;
  // Calls `handler` on the main thread after every change of that kind,
  // until unwatch(). A watch added before an action sees every change the
  // action causes.
  virtual WatchId watch(DesktopChange change, std::function<void()> handler) = 0;
  virtual void unwatch(WatchId id) = 0;
};

}  // namespace quillo::ports
