#include "platform/x11/prompt_window_host.hpp"

#include <algorithm>

#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::x11 {

GtkPromptWindowHost::~GtkPromptWindowHost() {
  if (window_)
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

bool GtkPromptWindowHost::is_window(std::uint64_t window) {
  if (!window_ || window == 0) return false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk && GDK_IS_X11_WINDOW(gdk) && GDK_WINDOW_XID(gdk) == window;
}

Status GtkPromptWindowHost::create(const ports::PromptWindowSettings& settings) {
  if (window_) return make_error("The prompt window already exists");
  auto built = factory_(settings);
  if (!built) return built.error();
  window_ = *built;
  if (!window_) return make_error("The prompt window could not be built");
  // Forget the window if anyone destroys it, so the open flow rebuilds it.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  gtk_widget_set_size_request(GTK_WIDGET(window_), settings.width, settings.height);
  gtk_window_set_resizable(window_, settings.resizable ? TRUE : FALSE);
  gtk_window_set_keep_above(window_, settings.always_on_top ? TRUE : FALSE);
  gtk_window_set_keep_below(window_, FALSE);
  if (settings.centered) {
    // Once, by hand: GTK's centring policy would re-centre the window at
    // every show and undo the placement on the monitor under the pointer.
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!primary && display) primary = gdk_display_get_monitor(display, 0);
    if (primary) {
      GdkRectangle area;
      gdk_monitor_get_workarea(primary, &area);
      gtk_window_move(window_, area.x + (area.width - settings.width) / 2,
                      area.y + (area.height - settings.height) / 2);
    }
  }
  // Minimise and maximise buttons need a resizable, normal window; the
  // utility hint below removes them for the window managers that ask.
  gtk_window_set_deletable(window_, FALSE);
  gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_widget_realize(GTK_WIDGET(window_));
  request_frame_extents();
  if (settings.visible) gtk_widget_show(GTK_WIDGET(window_));
  return ok_status();
}

Status GtkPromptWindowHost::apply_floating_style() {
  if (!window_) return make_error("The prompt window does not exist");
  // Type and taskbar hints are read by the window manager when the window
  // is mapped; on a visible window only the state hints take effect.
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  gtk_window_set_skip_taskbar_hint(window_, TRUE);
  gtk_window_set_skip_pager_hint(window_, TRUE);
  gtk_window_set_keep_above(window_, TRUE);
  gtk_window_stick(window_);
  gtk_window_set_resizable(window_, FALSE);
  return ok_status();
}

namespace {

Atom frame_extents_atom(Display* display) {
  return XInternAtom(display, "_NET_FRAME_EXTENTS", False);
}

}  // namespace

// The window manager publishes the frame it will draw (_NET_FRAME_EXTENTS)
// when asked, before the window is ever mapped; without it the first open
// would centre the content and leave the frame off by its title bar.
void GtkPromptWindowHost::request_frame_extents() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(gdk);
  event.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  event.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

bool GtkPromptWindowHost::read_frame_extents() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
  int status = XGetWindowProperty(display, GDK_WINDOW_XID(gdk), frame_extents_atom(display), 0, 4,
                                  False, XA_CARDINAL, &type, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk));
  bool found = status == Success && data && format == 32 && count == 4;
  if (found) {
    auto* e = reinterpret_cast<unsigned long*>(data);  // left, right, top, bottom
    // The extents are in device pixels; window positions in GDK's units.
    int scale = gdk_window_get_scale_factor(gdk);
    frame_extra_width_ = static_cast<int>((e[0] + e[1]) / unsigned(scale));
    frame_extra_height_ = static_cast<int>((e[2] + e[3]) / unsigned(scale));
  }
  if (data) XFree(data);
  return found;
}

void GtkPromptWindowHost::remember_decorations() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
  if (frame.width >= width && frame.height >= height) {
    frame_extra_width_ = frame.width - width;
    frame_extra_height_ = frame.height - height;
  }
}

Result<ports::WindowSize> GtkPromptWindowHost::frame_size() {
  if (!window_) return make_error("The prompt window does not exist");
  if (gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    remember_decorations();
  } else if (!read_frame_extents()) {
    request_frame_extents();  // for the next open; this one uses what we know
  }
  // The toplevel's own size, not gtk_window_get_size: that leaves out the
  // client-side header bar, and the window would sit half its height low.
  // The window is realized from creation on, so this holds before the
  // first map too.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return make_error("The prompt window is not realized");
  int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
  return ports::WindowSize{double(width + frame_extra_width_),
                           double(height + frame_extra_height_)};
}

namespace {

// How far inside the toplevel GTK's window coordinates begin. With a
// client-side title bar, gtk_window_move places the decorated area and the
// toplevel starts that much earlier (its resize border, and its shadow under
// a compositor); the title bar is laid out exactly at that offset. A window
// the window manager decorates has none: the move places its frame.
GdkPoint client_side_margin(GtkWindow* window) {
  GtkWidget* bar = gtk_window_get_titlebar(window);
  if (!bar || !gtk_widget_get_visible(bar)) return {0, 0};
  GtkAllocation at;
  gtk_widget_get_allocation(bar, &at);
  return {std::max(at.x, 0), std::max(at.y, 0)};
}

}  // namespace

Status GtkPromptWindowHost::move_to(int x, int y) {
  if (!window_) return make_error("The prompt window does not exist");
  // With the default north-west gravity this places the frame's corner.
  GdkPoint margin = client_side_margin(window_);
  gtk_window_move(window_, x + margin.x, y + margin.y);
  // A hidden window keeps the move for its next map, where GTK drops it
  // when it equals the last position GTK asked for: a window the user
  // dragged away since would open where it was left. The toplevel itself is
  // moved now (GDK's coordinates are the frame's; the window manager places
  // the frame where the hidden window stands).
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && !gtk_widget_get_mapped(GTK_WIDGET(window_))) gdk_window_move(gdk, x, y);
  return ok_status();
}

Status GtkPromptWindowHost::show() {
  if (!window_) return make_error("The prompt window does not exist");
  gtk_widget_show(GTK_WIDGET(window_));
  return ok_status();
}

Status GtkPromptWindowHost::focus() {
  if (!window_) return make_error("The prompt window does not exist");
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // A fresh server time stamp marks the request as following the user's
  // own action (the shortcut), so focus-stealing prevention lets it through.
  guint32 now = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(window_, now);
  return ok_status();
}

Status GtkPromptWindowHost::hide() {
  if (!window_) return make_error("The prompt window does not exist");
  remember_decorations();
  gtk_widget_hide(GTK_WIDGET(window_));
  return ok_status();
}

}  // namespace quillo::x11
