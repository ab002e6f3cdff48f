#include "platform/linux/indicator_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/common/app_info.hpp"
#include "core/common/timing.hpp"

namespace quillo::linux_desktop {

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
                                const ports::TrayMenu& menu, ports::TrayClickHandler on_click) {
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

bool AppIndicatorTray::host_present() const {
  // The StatusNotifier watcher says whether a host (a panel's tray area)
  // registered with it; no watcher, no host. GDBus's synchronous calls are
  // safe from any thread.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<gint>(timing::kTrayHostQueryTimeout.count()), nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return present;
}

}  // namespace quillo::linux_desktop
