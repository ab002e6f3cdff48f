/*
 * Finds the window the user is working in and later brings it, or another window of the same
 * process, back to the front. Both directions ask the root window's _NET_SUPPORTED list whether
 * the window manager handles _NET_ACTIVE_WINDOW, and use plain focus calls when it does not. The
 * window and pid that active() reports are what activate() takes to find its target again. Windows
 * belong to other programs and can disappear between two requests, so the helpers that query them
 * run under an ErrorTrap and report a lost window as an empty result.
 */
#include "platform/x11/x11_active_window.hpp"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/focus/focus.hpp"

namespace quillo::x11 {

namespace {

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// The 32-bit items of a property (longs, as Xlib hands them out), empty
// when the property or the window is missing.
std::vector<unsigned long> property(Display* display, Window window, const char* name, Atom type) {
  std::vector<unsigned long> out;
  ErrorTrap trap(display);
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 65536 items are read from the start of the
  // property.
  int status = XGetWindowProperty(display, window, atom(display, name), 0, 1 << 16, False, type,
                                  &actual_type, &format, &count, &after, &data);
  // A property of another type still returns Success, only without items, so the type is compared
  // as well. The trap is synced first because a BadWindow error is known only once the server has
  // answered.
  if (trap.sync() == 0 && status == Success && data && format == 32 && actual_type == type) {
    auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

// Returns 0 when the window does not carry the property; callers treat 0 as "process unknown", not
// as a pid to match.
std::int32_t pid_of(Display* display, Window window) {
  auto pid = property(display, window, "_NET_WM_PID", XA_CARDINAL);
  return pid.empty() ? 0 : static_cast<std::int32_t>(pid[0]);
}

// A stale id raises BadWindow, which Xlib's default handler would answer by ending the process;
// inside the trap it simply yields false.
bool exists(Display* display, Window window) {
  ErrorTrap trap(display);
  XWindowAttributes attributes;
  int status = XGetWindowAttributes(display, window, &attributes);
  return trap.sync() == 0 && status != 0;
}

bool wm_supports(Display* display, Window root, const char* hint) {
  auto supported = property(display, root, "_NET_SUPPORTED", XA_ATOM);
  return std::find(supported.begin(), supported.end(), atom(display, hint)) != supported.end();
}

// Without an EWMH window manager: the top-level ancestor of the focus.
Window focused_toplevel(Display* display, Window root) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // None and PointerRoot are focus modes rather than windows, so there is no tree to climb from
  // them.
  if (focus == None || focus == PointerRoot || focus == root) return None;
  ErrorTrap trap(display);
  Window current = focus;
  // Climbs until the parent is the root. With root > frame > client > entry and the focus on
  // entry, the result is frame, the direct child of the root.
  while (true) {
    Window parent = None, root_return = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, current, &root_return, &parent, &children, &count)) return None;
    if (children) XFree(children);
    if (parent == root || parent == None) break;
    current = parent;
  }
  return trap.sync() == 0 ? current : None;
}

}  // namespace

std::optional<ports::AppWindow> X11ActiveWindow::active() {
  Display* display = connection_.display();
  Window root = connection_.root();
  Window window = None;
  // Once the hint is supported its answer is final: an empty property means no active window, and
  // the focus is not consulted.
  if (wm_supports(display, root, "_NET_ACTIVE_WINDOW")) {
    auto active = property(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active.empty()) window = active[0];
  } else {
    window = focused_toplevel(display, root);
  }
  if (window == None || !exists(display, window)) return std::nullopt;
  ports::AppWindow app;
  app.pid = pid_of(display, window);
  app.window = static_cast<std::uint64_t>(window);
  XClassHint hint{};
  {
    ErrorTrap trap(display);
    // The strings are allocated by Xlib and copied here; the zeroed hint lets the frees below skip
    // whatever was not filled in.
    if (XGetClassHint(display, window, &hint)) {
      if (hint.res_name) app.instance_name = hint.res_name;
      if (hint.res_class) app.class_name = hint.res_class;
    }
    trap.sync();
  }
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  app.own = app.pid != 0 && app.pid == static_cast<std::int32_t>(getpid());
  return app;
}

Status X11ActiveWindow::activate(const ports::AppWindow& app) {
  Display* display = connection_.display();
  Window root = connection_.root();
  Window target = None;

  // The exact window first; a recycled id now owned by another process
  // does not count.
  if (app.window != 0 && exists(display, app.window)) {
    std::int32_t pid = pid_of(display, app.window);
    // An unknown pid on either side cannot disprove the match, so the window is accepted. With
    // app.pid 410 and a window now reporting 522, it is rejected and the search by process
    // follows.
    if (app.pid == 0 || pid == 0 || pid == app.pid) target = app.window;
  }
  if (target == None && app.pid != 0) {
    // Stacking order runs bottom to top: the last match is the window of
    // that process the user saw most recently.
    auto clients = property(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    // This list is in mapping order, so the last match is then the newest window of the process
    // rather than the topmost.
    if (clients.empty()) clients = property(display, root, "_NET_CLIENT_LIST", XA_WINDOW);
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
      if (pid_of(display, *it) == app.pid) {
        target = *it;
        break;
      }
    }
  }
  if (target == None) return make_error(kNoPreviousWindow);

  ErrorTrap trap(display);
  if (wm_supports(display, root, "_NET_ACTIVE_WINDOW")) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager, i.e. on the user's behalf
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    // EWMH requests go to the root with these two masks, which is how the window manager, not the
    // target, receives them.
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XRaiseWindow(display, target);
    XSetInputFocus(display, target, RevertToParent, CurrentTime);
  }
  // Zero means the server accepted the requests; the window manager may still be handling the
  // message.
  if (int error = trap.sync(); error != 0) {
    // The window vanished between the check and the request.
    return make_error(kNoPreviousWindow);
  }
  return ok_status();
}

}  // namespace quillo::x11
