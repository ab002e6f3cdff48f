#pragma once
// What a Wayland client can know of the session through GTK: whether one of
// its own windows has the keyboard focus (nothing of other clients' windows),
// and the selections as the compositor offers them to the focused client.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>

#include "core/ports/active_window.hpp"
#include "core/ports/selections.hpp"
#include "platform/linux/portal/portal_keyboard.hpp"

namespace quillo::wayland {

// Our window's id in ports::AppWindow: the GtkWindow's address, which is
// unique while the window lives and means nothing outside this process.
std::uint64_t window_id(GtkWindow* window);

// The focused window when it is one of ours; otherwise nothing, because
// Wayland does not tell a client which other window has the focus.
class OwnFocus final : public ports::ActiveWindow {
 public:
  std::optional<ports::AppWindow> active() override;
  // No client may activate another's window on Wayland.
  Status activate(const ports::AppWindow& app) override;
};

// Our focused window (else any of ours on the screen), exported so that a
// dialog of another program can be set over it; none when no window of ours
// is up or the compositor cannot export one. Answers once, within
// kPortalCallTimeout.
void export_own_window(std::function<void(linux_desktop::ParentWindow)> done);

class GtkSelections final : public ports::Selections {
 public:
  GtkSelections();
  ~GtkSelections() override;
  GtkSelections(const GtkSelections&) = delete;
  GtkSelections& operator=(const GtkSelections&) = delete;

  // Wayland never names a selection's owner: false.
  bool owned_by(ports::Selection selection, const ports::AppWindow& app) override;
  // Written in this process (by us or a widget of ours, our page among them).
  bool owned_by_this_process(ports::Selection selection) override;
  void request_text(ports::Selection selection, ports::TextCallback done) override;
  Status write_primary(const std::string& text) override;
  // ActiveWindow: whenever one of our windows gains or loses the focus
  // (the only focus changes a client sees). ClipboardOwner: whenever the
  // compositor offers a new clipboard.
  ports::WatchId watch(ports::DesktopChange change, std::function<void()> handler) override;
  void unwatch(ports::WatchId id) override;

  void notify(ports::DesktopChange change);

 private:
  void follow_windows();
  void follow_modifiers();

  bool following_modifiers_ = false;
  GObject* owner_ = nullptr;  // marks PRIMARY text written here
  gulong clipboard_handler_ = 0;
  std::map<ports::WatchId, std::pair<ports::DesktopChange, std::function<void()>>> handlers_;
  ports::WatchId next_ = 1;
};

}  // namespace quillo::wayland
