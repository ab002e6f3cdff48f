/*
 * Tells watchers when the clipboard gets a new owner or another window becomes active, and works
 * out whether a given application owns a selection. Events arrive on a private connection;
 * on_event sorts them into the two kinds of change, and notify runs the handlers registered for
 * that kind. Ownership is settled by comparing two Client records, which client_of gathers from
 * the X server and from window properties. The text itself does not pass through this connection:
 * reads and writes go to the GTK clipboard functions.
 */
#include "platform/x11/x11_selections.hpp"

#include <unistd.h>

#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/linux/gtk_clipboard.hpp"

namespace quillo::x11 {

namespace {

// The X-Resource extension's query of a client's ids, taken from the
// function that takes it.
template <class R, class... Args>
std::tuple<Args...> arguments_of(R (*)(Args...));
using ClientIdQuery =
    std::remove_pointer_t<std::tuple_element_t<2, decltype(arguments_of(&XResQueryClientIds))>>;

// The first 32-bit item of a property, 0 when absent.
unsigned long first_item(Display* display, Window window, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  // A property that exists with another type still gives Success, but with a count of 0, so the
  // count is checked as well as the result.
  if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data && format == 32 && count > 0) {
    // Xlib returns format 32 items as an array of unsigned long, even where a long has 64 bits.
    value = reinterpret_cast<unsigned long*>(data)[0];
  }
  if (data) XFree(data);
  return value;
}

}  // namespace

Result<std::unique_ptr<X11Selections>> X11Selections::open() {
  auto connection = Connection::open("");
  if (!connection) return connection.error();
  return std::unique_ptr<X11Selections>(new X11Selections(std::move(connection).value()));
}

X11Selections::X11Selections(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {
  Display* display = connection_->display();
  Window root = connection_->root();
  clipboard_ = XInternAtom(display, "CLIPBOARD", False);
  active_window_ = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  int error_base = 0;
  if (XFixesQueryExtension(display, &fixes_event_base_, &error_base)) {
    // XFixes expects a client to announce its version before it makes other requests, so this
    // precedes the selection request.
    int major = 5, minor = 0;
    XFixesQueryVersion(display, &major, &minor);
    XFixesSelectSelectionInput(display, root, clipboard_, XFixesSetSelectionOwnerNotifyMask);
  } else {
    // With -1 on_event skips the XFixes test, and ClipboardOwner handlers are not called.
    fixes_event_base_ = -1;
  }
  int event_base = 0, xres_error_base = 0, major = 0, minor = 0;
  // Queries for client ids came with X-Resource 1.2: versions 1.2 and 2.0 pass, 1.1 does not.
  has_xres_ = XResQueryExtension(display, &event_base, &xres_error_base) &&
              XResQueryVersion(display, &major, &minor) &&
              (major > 1 || (major == 1 && minor >= 2));
  // A client has one event mask per window, and this call replaces it; a later call for the root
  // must repeat PropertyChangeMask.
  XSelectInput(display, root, PropertyChangeMask);
  XFlush(display);
  connection_->set_listener([this](XEvent& event) { on_event(event); });
  connection_->attach_to_main_loop();
}

void X11Selections::on_event(XEvent& event) {
  // Extension event numbers are assigned by the server, so the type is compared with the base plus
  // an offset, not with a constant.
  if (fixes_event_base_ >= 0 && event.type == fixes_event_base_ + XFixesSelectionNotify) {
    auto& notify_event = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
    if (notify_event.selection == clipboard_) notify(ports::DesktopChange::ClipboardOwner);
  } else if (event.type == PropertyNotify && event.xproperty.atom == active_window_) {
    notify(ports::DesktopChange::ActiveWindow);
  }
}

void X11Selections::notify(ports::DesktopChange change) {
  // Handlers may unwatch themselves (or others) while they run.
  std::vector<ports::WatchId> ids;
  for (const auto& [id, entry] : handlers_) {
    if (entry.first == change) ids.push_back(id);
  }
  for (ports::WatchId id : ids) {
    // Looked up afresh because an earlier handler may have removed it: with 1 and 2 collected, if
    // handler 1 unwatches 2, then 2 is skipped.
    auto it = handlers_.find(id);
    if (it == handlers_.end()) continue;
    // The copy keeps the function and its captures alive while it runs, even if it unwatches
    // itself and so erases its map entry.
    auto handler = it->second.second;
    handler();
  }
}

ports::WatchId X11Selections::watch(ports::DesktopChange change, std::function<void()> handler) {
  // Changes made before the watch are not its business: the round trip
  // brings every event generated so far, and they are handled now.
  XSync(connection_->display(), False);
  connection_->dispatch_pending();
  ports::WatchId id = next_++;
  // Entered only after the pending events have gone out, so they reach earlier watchers but not
  // this one.
  handlers_[id] = {change, std::move(handler)};
  return id;
}

void X11Selections::unwatch(ports::WatchId id) { handlers_.erase(id); }

X11Selections::Client X11Selections::client_of(unsigned long window) {
  Display* display = connection_->display();
  Client client;
  // Another client may destroy its window between any two requests below, and Xlib's default error
  // handler ends the process, so the trap is set up before the first of them.
  ErrorTrap trap(display);
  if (has_xres_) {
    ClientIdQuery query{window, XRES_CLIENT_ID_XID_MASK | XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &query, &count, &values) == Success) {
      for (long i = 0; i < count; ++i) {
        if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_XID) {
          // An answer starts with the query it answers: the client and its mask.
          const auto& [answered, length, value] = values[i];
          // All windows of one client share this base: 0x3a00007 and 0x3a00012 would both give
          // 0x3a00000. That lets owned_by match a hidden owner window to a visible one.
          client.resource_base = answered.client;
        } else if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
          pid_t pid = XResGetClientPid(&values[i]);
          if (pid > 0) client.pid = static_cast<std::int32_t>(pid);
        }
      }
      XResClientIdsDestroy(count, values);
    }
  }
  // The application's own word, on the window or the nearest ancestor that
  // carries it (a selection owner is often a child or a hidden window).
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom leader_atom = XInternAtom(display, "WM_CLIENT_LEADER", False);
  Window current = window;
  // Each field keeps the first non-zero value found on the way up, so the pid may come from a
  // child and the leader from its parent. A pid the server already gave is not replaced. The walk
  // looks at no more than 16 windows.
  for (int depth = 0; depth < 16 && current != None; ++depth) {
    if (client.pid == 0)
      client.pid = static_cast<std::int32_t>(first_item(display, current, pid_atom, XA_CARDINAL));
    if (client.leader == 0) client.leader = first_item(display, current, leader_atom, XA_WINDOW);
    if (client.pid != 0 && client.leader != 0) break;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, current, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    // The parent is a top-level window's root here, whose properties do not describe the
    // application.
    if (parent == root) break;
    current = parent;
  }
  trap.sync();
  return client;
}

bool X11Selections::owned_by(ports::Selection selection, const ports::AppWindow& app) {
  Display* display = connection_->display();
  Atom atom = selection == ports::Selection::Primary ? XA_PRIMARY : clipboard_;
  Window owner = XGetSelectionOwner(display, atom);
  if (owner == None || app.window == 0) return false;
  Client of_owner = client_of(owner);
  Client of_app = client_of(app.window);
  // The caller's pid serves only when the window yielded none. If the owner has pid 812 and the
  // window shows 0, an app.pid of 812 still makes a match.
  if (of_app.pid == 0) of_app.pid = app.pid;
  // One matching identity is enough. Zero means unknown, so each test first excludes it; otherwise
  // two clients without a pid would count as the same.
  return (of_owner.resource_base != 0 && of_owner.resource_base == of_app.resource_base) ||
         (of_owner.pid != 0 && of_owner.pid == of_app.pid) ||
         (of_owner.leader != 0 && of_owner.leader == of_app.leader);
}

bool X11Selections::owned_by_this_process(ports::Selection selection) {
  Display* display = connection_->display();
  Window owner =
      XGetSelectionOwner(display, selection == ports::Selection::Primary ? XA_PRIMARY : clipboard_);
  // Compared by process, since GTK has its own connection and so another resource base than this
  // one. An owner whose pid stays 0 gives false.
  return owner != None && client_of(owner).pid == static_cast<std::int32_t>(getpid());
}

void X11Selections::request_text(ports::Selection selection, ports::TextCallback done) {
  if (selection == ports::Selection::Primary) {
    linux_desktop::request_primary_text(std::move(done));
  } else {
    linux_desktop::GtkTextClipboard().request_text(std::move(done));
  }
}

Status X11Selections::write_primary(const std::string& text) {
  return linux_desktop::write_primary_text(text);
}

}  // namespace quillo::x11
