#pragma once
// A private connection to the X server for the desktop integration, its
// events drained by the GLib main loop, and a scoped X error trap.

#include <functional>
#include <memory>
#include <string>

#include "core/common/result.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::x11 {

// Owns one Display. Main thread only. Kept apart from GDK's own connection
// so our grabs and error traps never disturb the toolkit's.
class Connection {
 public:
  // `display_name` empty: $DISPLAY.
  static Result<std::unique_ptr<Connection>> open(const std::string& display_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  // Every event read on this connection goes to the listener (one is
  // enough: the hotkeys are the only consumer of events).
  void set_listener(std::function<void(XEvent&)> listener) { listener_ = std::move(listener); }

  // Drains events from the thread-default GLib main context from now on.
  void attach_to_main_loop();
  // Handles every event already received; also usable without a loop.
  void dispatch_pending();

 private:
  explicit Connection(Display* display) : display_(display) {}
  Display* display_;
  std::function<void(XEvent&)> listener_;
  GSource* source_ = nullptr;
};

// Catches the X errors caused by requests made while it lives, on one
// display, instead of letting Xlib's default handler end the process.
// Errors of other displays go to the handler that was installed before.
// Traps nest: an error belongs to the innermost open trap of its display,
// and closing a trap gives the errors back to the one that was open before
// (a helper with a trap of its own may run inside a caller's trap). Main
// thread only, as every X call of the program.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has processed every request so far and returns
  // the first error code seen (0 for none).
  int sync();

 private:
  static int handle(Display* display, XErrorEvent* event);
  Display* display_;
  XErrorHandler previous_;
  ErrorTrap* outer_;  // the trap that was open before this one, if any
  int error_ = 0;
};

}  // namespace quillo::x11
