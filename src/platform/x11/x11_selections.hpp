#pragma once
// The selections' owners and their changes on X11: XFixes tells when a
// selection gets a new owner, the root window's _NET_ACTIVE_WINDOW property
// when the active window changes, and the X-Resource extension which client
// (and process) made a window.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/ports/selections.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::x11 {

class X11Selections final : public ports::Selections {
 public:
  // Opens a private connection to $DISPLAY, drained by the default GLib
  // main context. Main thread.
  static Result<std::unique_ptr<X11Selections>> open();

  bool owned_by(ports::Selection selection, const ports::AppWindow& app) override;
  bool owned_by_this_process(ports::Selection selection) override;
  void request_text(ports::Selection selection, ports::TextCallback done) override;
  Status write_primary(const std::string& text) override;
  ports::WatchId watch(ports::DesktopChange change, std::function<void()> handler) override;
  void unwatch(ports::WatchId id) override;

  // Who made a window: the client's resource base and process (from the
  // X-Resource extension), and the properties the application set on the
  // window or its top-level ancestor. Zero where unknown.
  struct Client {
    unsigned long resource_base = 0;
    std::int32_t pid = 0;
    unsigned long leader = 0;  // WM_CLIENT_LEADER
  };
  Client client_of(unsigned long window);

 private:
  explicit X11Selections(std::unique_ptr<Connection> connection);
  void on_event(XEvent& event);
  void notify(ports::DesktopChange change);

  std::unique_ptr<Connection> connection_;
  Atom clipboard_ = None;
  Atom active_window_ = None;
  int fixes_event_base_ = -1;
  bool has_xres_ = false;
  std::map<ports::WatchId, std::pair<ports::DesktopChange, std::function<void()>>> handlers_;
  ports::WatchId next_ = 1;
};

}  // namespace quillo::x11
