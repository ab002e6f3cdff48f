#include "platform/x11/gtk_desktop.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/common/app_info.hpp"

namespace quillo::x11 {

// ---- monitors and pointer ---------------------------------------------------

Result<std::vector<ports::Monitor>> GdkScreens::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("No display");
  std::vector<ports::Monitor> out;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle frame, work;
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &work);
    out.push_back({{double(frame.x), double(frame.y), double(frame.width), double(frame.height)},
                   {double(work.x), double(work.y), double(work.width), double(work.height)}});
  }
  return out;
}

Result<ports::Point> GdkScreens::pointer() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("No display");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!device) return make_error("No pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(device, nullptr, &x, &y);
  return ports::Point{double(x), double(y)};
}

// ---- clipboard ----------------------------------------------------------------

namespace {
GtkClipboard* clipboard() {
  return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
}
}  // namespace

void GtkTextClipboard::request_text(ports::TextCallback done) {
  if (!gdk_display_get_default()) {
    done(make_error("No display"));
    return;
  }
  auto* pending = new ports::TextCallback(std::move(done));
  gtk_clipboard_request_text(
      clipboard(),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<ports::TextCallback> callback(static_cast<ports::TextCallback*>(data));
        if (text) {
          (*callback)(std::string(text));
        } else {
          (*callback)(make_error("The clipboard holds no text"));
        }
      },
      pending);
}

Status GtkTextClipboard::write_text(const std::string& text) {
  if (!gdk_display_get_default()) return make_error("No display");
  GtkClipboard* cb = clipboard();
  gtk_clipboard_set_text(cb, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_set_can_store(cb, nullptr, 0);
  return ok_status();
}

void GtkTextClipboard::store_for_exit() {
  if (gdk_display_get_default()) gtk_clipboard_store(clipboard());
}

// ---- status icon ----------------------------------------------------------------

namespace {
// Set on each menu widget: the id a click reports, and the entry's key.
constexpr const char* kItemIdKey = "quillo-tray-item-id";
constexpr const char* kItemKeyKey = "quillo-tray-item-key";
}  // namespace

AppIndicatorTray::~AppIndicatorTray() {
  for (auto& [id, icon] : icons_) {
    if (icon.indicator) g_object_unref(icon.indicator);
    if (icon.menu) g_object_unref(icon.menu);
  }
}

std::string AppIndicatorTray::indicator_id(const std::string& id) {
  return std::string(app_info::kBundleId) + "-" + id;
}

namespace {

// What makes a menu entry the same entry across updates: items by their id,
// submenus by their id and text, separators by how many came before them.
// A key met twice in one model names a new entry the second time.
std::vector<std::string> entry_keys(const ports::TrayMenu& model) {
  std::vector<std::string> keys;
  std::unordered_map<std::string, int> seen;
  for (const ports::TrayMenuItem& item : model) {
    std::string key;
    switch (item.kind) {
      case ports::TrayMenuItem::Kind::Item: key = "i:" + item.id; break;
      case ports::TrayMenuItem::Kind::Submenu: key = "m:" + item.id + ":" + item.text; break;
      case ports::TrayMenuItem::Kind::Separator: key = "s:"; break;
    }
    key += "#" + std::to_string(seen[key]++);
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace

GtkWidget* AppIndicatorTray::build_item(Icon& icon, const ports::TrayMenuItem& item,
                                        const std::string& key) {
  GtkWidget* widget = nullptr;
  switch (item.kind) {
    case ports::TrayMenuItem::Kind::Separator: widget = gtk_separator_menu_item_new(); break;
    case ports::TrayMenuItem::Kind::Submenu: {
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      GtkWidget* submenu = gtk_menu_new();
      update_menu(icon, GTK_MENU_SHELL(submenu), item.children);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      break;
    }
    case ports::TrayMenuItem::Kind::Item:
      // with_label: a prompt name with "_" shows it, it is no mnemonic.
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                         auto* handler = static_cast<ports::TrayClickHandler*>(data);
                         const char* id = static_cast<const char*>(
                             g_object_get_data(G_OBJECT(self), kItemIdKey));
                         if (*handler && id) (*handler)(id);
                       }),
                       &icon.on_click);
      break;
  }
  g_object_set_data_full(G_OBJECT(widget), kItemKeyKey, g_strdup(key.c_str()), g_free);
  gtk_widget_set_sensitive(widget, item.enabled);
  gtk_widget_show_all(widget);
  return widget;
}

// Brings the entries of `shell` to `model` touching only what changed: the
// host re-reads the menu over D-Bus after every change, so rebuilding a
// menu of a thousand prompts for one new prompt cost a tenth of a second
// here and a full re-export there.
void AppIndicatorTray::update_menu(Icon& icon, GtkMenuShell* shell, const ports::TrayMenu& model) {
  std::vector<std::string> keys = entry_keys(model);
  std::unordered_set<std::string> wanted(keys.begin(), keys.end());
  std::unordered_map<std::string, GtkWidget*> existing;
  std::vector<GtkWidget*> order;  // the shell's children, kept in step with it
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* widget = GTK_WIDGET(l->data);
    const char* key = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kItemKeyKey));
    if (key && wanted.count(key) && existing.emplace(key, widget).second) {
      order.push_back(widget);
      continue;
    }
    forget(icon, widget);
  }
  g_list_free(children);

  for (std::size_t position = 0; position < model.size(); ++position) {
    const ports::TrayMenuItem& item = model[position];
    auto found = existing.find(keys[position]);
    GtkWidget* widget = found == existing.end() ? nullptr : found->second;
    // The menu's D-Bus export does not follow a reordering of entries, so an
    // entry out of place is built anew where it belongs.
    if (widget && order[position] != widget) {
      forget(icon, widget);
      order.erase(std::find(order.begin(), order.end(), widget));
      widget = nullptr;
    }
    if (!widget) {
      widget = build_item(icon, item, keys[position]);
      gtk_menu_shell_insert(shell, widget, static_cast<gint>(position));
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(position), widget);
      continue;
    }
    if (item.kind != ports::TrayMenuItem::Kind::Separator &&
        item.text != gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) {
      gtk_menu_item_set_label(GTK_MENU_ITEM(widget), item.text.c_str());
    }
    if (gtk_widget_get_sensitive(widget) != item.enabled)
      gtk_widget_set_sensitive(widget, item.enabled);
    if (item.kind == ports::TrayMenuItem::Kind::Submenu) {
      update_menu(icon, GTK_MENU_SHELL(gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))),
                  item.children);
    }
  }
}

// The indicator follows its middle-click target; never leave it on a
// destroyed entry.
void AppIndicatorTray::forget(Icon& icon, GtkWidget* widget) {
  if (icon.indicator && app_indicator_get_secondary_activate_target(icon.indicator) == widget) {
    app_indicator_set_secondary_activate_target(icon.indicator, nullptr);
  }
  gtk_widget_destroy(widget);
}

Status AppIndicatorTray::create(const std::string& id, const std::string& icon_path,
                                const ports::TrayMenu& menu, ports::TrayClickHandler on_click,
                                std::function<void()> /*on_activate*/) {
  if (icons_.count(id)) return make_error("Tray icon " + id + " already exists");
  // The host loads the image itself, and only when it shows the icon; read
  // it here so a missing or broken file is an error now, not a blank icon.
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(icon_path.c_str(), &error);
  if (!image) {
    std::string why = error ? error->message : "unreadable";
    if (error) g_error_free(error);
    return make_error("Failed to load tray icon " + icon_path + ": " + why);
  }
  g_object_unref(image);

  Icon& icon = icons_[id];
  icon.on_click = std::move(on_click);
  icon.indicator = app_indicator_new(indicator_id(id).c_str(), icon_path.c_str(),
                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!icon.indicator) {
    icons_.erase(id);
    return make_error("Failed to create the tray icon");
  }
  app_indicator_set_title(icon.indicator, std::string(app_info::kProductName).c_str());
  app_indicator_set_status(icon.indicator, APP_INDICATOR_STATUS_ACTIVE);
  icon.menu = gtk_menu_new();
  g_object_ref_sink(icon.menu);
  update_menu(icon, GTK_MENU_SHELL(icon.menu), menu);
  app_indicator_set_menu(icon.indicator, GTK_MENU(icon.menu));
  follow_show_item(icon);
  return ok_status();
}

bool AppIndicatorTray::exists(const std::string& id) const { return icons_.count(id) > 0; }

Status AppIndicatorTray::set_menu(const std::string& id, const ports::TrayMenu& model) {
  auto it = icons_.find(id);
  if (it == icons_.end()) return make_error("No tray icon " + id);
  update_menu(it->second, GTK_MENU_SHELL(it->second.menu), model);
  follow_show_item(it->second);
  return ok_status();
}

// Middle click: the first entry carrying the id "show", when there is one.
void AppIndicatorTray::follow_show_item(Icon& icon) {
  GtkWidget* show = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(icon.menu));
  for (GList* l = children; l && !show; l = l->next) {
    const char* item_id =
        static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), kItemIdKey));
    if (item_id && std::string(item_id) == "show") show = GTK_WIDGET(l->data);
  }
  g_list_free(children);
  if (app_indicator_get_secondary_activate_target(icon.indicator) != show) {
    app_indicator_set_secondary_activate_target(icon.indicator, show);
  }
}

// ---- prompt window host ---------------------------------------------------------

GtkPromptWindowHost::~GtkPromptWindowHost() {
  if (window_)
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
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
