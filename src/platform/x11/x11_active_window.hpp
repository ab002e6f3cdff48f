#pragma once
// The active window and its activation, through the window manager's EWMH
// hints, with a plain X fallback for sessions without one.

#include "core/ports/active_window.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::x11 {

class X11ActiveWindow final : public ports::ActiveWindow {
 public:
  // The connection must outlive this object.
  explicit X11ActiveWindow(Connection& connection) : connection_(connection) {}

  std::optional<ports::AppWindow> active() override;
  Status activate(const ports::AppWindow& app) override;

 private:
  Connection& connection_;
};

}  // namespace quillo::x11
