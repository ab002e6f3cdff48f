/*
 * Ties one X connection to a GLib main context and collects X errors by scope. The custom event
 * source wakes when the socket has data or Xlib already holds queued events, and dispatch_pending
 * then passes each event to the listener. Error traps form a stack linked through outer_, with
 * g_active_trap at its top, and the single static handler walks that stack to find the trap an
 * error belongs to.
 */
#include "platform/x11/x11_connection.hpp"

#include <glib.h>

namespace quillo::x11 {

namespace {

// GLib allocates this block and hands it back as a GSource pointer, so base has to stay the first
// member. The poll record lives here because GLib keeps its address while the source exists.
struct ConnectionSource {
  GSource base;
  Connection* connection;
  GPollFD poll;
};

// Xlib may have read events into its queue during any request, where a
// plain fd watch would never see them; prepare and check look at the queue.
gboolean source_prepare(GSource* source, gint* timeout) {
  auto* s = reinterpret_cast<ConnectionSource*>(source);
  *timeout = -1;
  // Returning true makes GLib skip the wait. QueuedAlready only counts the queue and does no I/O.
  return XEventsQueued(s->connection->display(), QueuedAlready) > 0;
}

gboolean source_check(GSource* source) {
  auto* s = reinterpret_cast<ConnectionSource*>(source);
  if (s->poll.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR)) return TRUE;
  return XEventsQueued(s->connection->display(), QueuedAlready) > 0;
}

gboolean source_dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<ConnectionSource*>(source)->connection->dispatch_pending();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs source_funcs = {source_prepare, source_check, source_dispatch,
                             nullptr,        nullptr,      nullptr};

ErrorTrap* g_active_trap = nullptr;

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!display) {
    return make_error("Cannot open the X display" +
                      (display_name.empty() ? std::string() : " " + display_name));
  }
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() {
  if (source_) {
    // Destroying detaches the source from its context and the unref drops the reference from
    // g_source_new. Both come before the display closes, since the callbacks use it.
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  XCloseDisplay(display_);
}

void Connection::attach_to_main_loop() {
  if (source_) return;
  source_ = g_source_new(&source_funcs, sizeof(ConnectionSource));
  auto* s = reinterpret_cast<ConnectionSource*>(source_);
  s->connection = this;
  s->poll.fd = ConnectionNumber(display_);
  s->poll.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
  g_source_add_poll(source_, &s->poll);
  g_source_set_name(source_, "quillo-x11-desktop");
  g_source_attach(source_, g_main_context_get_thread_default());
}

void Connection::dispatch_pending() {
  // XPending also flushes output and reads the socket, so events that arrive while the listener
  // runs are handled in the same pass. Without a listener they are discarded.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (listener_) listener_(event);
  }
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(g_active_trap) {
  XSync(display_, False);  // errors of earlier requests are not ours
  previous_ = XSetErrorHandler(&ErrorTrap::handle);
  g_active_trap = this;
}

ErrorTrap::~ErrorTrap() {
  // Errors arrive asynchronously; this sync delivers the late ones while the trap is still on the
  // stack. Traps must close in reverse order of opening, which scoped objects ensure.
  XSync(display_, False);
  g_active_trap = outer_;
  XSetErrorHandler(previous_);
}

int ErrorTrap::sync() {
  XSync(display_, False);
  return error_;
}

int ErrorTrap::handle(Display* display, XErrorEvent* event) {
  ErrorTrap* outermost = nullptr;
  for (ErrorTrap* trap = g_active_trap; trap; trap = trap->outer_) {
    if (display == trap->display_) {
      // The first error is kept because later ones are often only its consequences.
      if (trap->error_ == 0) trap->error_ = event->error_code;
      return 0;
    }
    outermost = trap;
  }
  // Only the outermost trap's predecessor is a handler of someone else:
  // the others are this function.
  return outermost && outermost->previous_ ? outermost->previous_(display, event) : 0;
}

}  // namespace quillo::x11
