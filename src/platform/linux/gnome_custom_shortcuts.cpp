/*
 * Registers keyboard shortcuts with GNOME by writing its GSettings. find() checks that both
 * schemas exist before it builds an object; set() then checks the id, turns the accelerator into
 * GNOME's notation, fills the entry at the path made from the id, and adds that path to the list
 * if it is absent. Setting the same id again therefore rewrites one entry instead of adding
 * another.
 */
#include "platform/linux/gnome_custom_shortcuts.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <gdk/gdk.h>

#include <vector>

#include "platform/x11/us_keysyms.hpp"

namespace quillo::linux_desktop {
namespace {

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kListKey = "custom-keybindings";
constexpr const char* kPathPrefix = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

struct Unref {
  void operator()(GSettings* s) const { g_object_unref(s); }
  void operator()(GSettingsSchema* s) const { g_settings_schema_unref(s); }
};
using SettingsPtr = std::unique_ptr<GSettings, Unref>;

// GLib aborts the program when settings are created for a schema that is not installed, so the
// schema is looked up first and null is returned if it is missing. A null path suits the list
// schema, which has a fixed path; the entry schema is relocatable and needs one.
SettingsPtr settings_for(GSettingsSchemaSource* source, GSettingsBackend* backend, const char* id,
                         const char* path) {
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (!schema) return nullptr;
  // The settings object takes its own reference to the schema, so this one is dropped on return.
  std::unique_ptr<GSettingsSchema, Unref> held(schema);
  return SettingsPtr(g_settings_new_full(schema, backend, path));
}

// The id becomes one segment of a settings path, so a slash in it would change the path's shape.
// "open-2" passes; "a/b", "a b" and an empty id do not.
bool valid_id(const std::string& id) {
  if (id.empty() || id.size() > 100) return false;
  for (char c : id) {
    if (!g_ascii_isalnum(c) && c != '-') return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<GnomeCustomShortcuts> GnomeCustomShortcuts::find() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  for (const char* id : {kListSchema, kEntrySchema}) {
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return nullptr;
    g_settings_schema_unref(schema);
  }
  return std::make_unique<GnomeCustomShortcuts>(source);
}

GnomeCustomShortcuts::GnomeCustomShortcuts(GSettingsSchemaSource* source,
                                           GSettingsBackend* backend)
    : source_(g_settings_schema_source_ref(source)),
      backend_(backend ? G_SETTINGS_BACKEND(g_object_ref(backend)) : nullptr) {}

GnomeCustomShortcuts::~GnomeCustomShortcuts() {
  g_settings_schema_source_unref(source_);
  if (backend_) g_object_unref(backend_);
}

std::string GnomeCustomShortcuts::binding_text(const shortcuts::Accelerator& accelerator) {
  auto keysym = x11::us_keysym(accelerator.key);
  const char* name = keysym ? gdk_keyval_name(static_cast<guint>(*keysym)) : nullptr;
  // Empty stands for a key without a keysym or a GDK name; set() reports it as an error before
  // writing anything.
  if (!name) return {};
  std::string text;
  namespace m = shortcuts::modifier;
  if (accelerator.modifiers & m::kControl) text += "<Control>";
  if (accelerator.modifiers & m::kAlt) text += "<Alt>";
  if (accelerator.modifiers & m::kShift) text += "<Shift>";
  if (accelerator.modifiers & m::kSuper) text += "<Super>";
  return text + name;
}

std::string GnomeCustomShortcuts::path_of(const std::string& id) {
  // GSettings requires a path to end in a slash. The id "open" gives a last segment of
  // "quillo-open/".
  return std::string(kPathPrefix) + "quillo-" + id + "/";
}

Status GnomeCustomShortcuts::set(const ports::CustomShortcut& shortcut) {
  if (!valid_id(shortcut.id)) return make_error("Invalid custom shortcut id: " + shortcut.id);
  const std::string binding = binding_text(shortcut.accelerator);
  if (binding.empty()) {
    return make_error("GNOME cannot bind " + shortcut.accelerator.to_string());
  }
  const std::string path = path_of(shortcut.id);
  SettingsPtr entry = settings_for(source_, backend_, kEntrySchema, path.c_str());
  SettingsPtr list = settings_for(source_, backend_, kListSchema, nullptr);
  if (!entry || !list) return make_error("GNOME's keyboard settings are not installed");

  // The entry first: a path in the list without its keys would show GNOME
  // an empty shortcut.
  if (!g_settings_set_string(entry.get(), "name", shortcut.name.c_str()) ||
      !g_settings_set_string(entry.get(), "command", shortcut.command.c_str()) ||
      !g_settings_set_string(entry.get(), "binding", binding.c_str())) {
    return make_error("GNOME's keyboard settings refused the shortcut");
  }
  gchar** paths = g_settings_get_strv(list.get(), kListKey);
  bool listed = false;
  // Borrows its strings from paths and path, so paths may be freed only after the list has been
  // written.
  std::vector<const gchar*> updated;
  for (gchar** p = paths; *p; ++p) {
    listed = listed || path == *p;
    updated.push_back(*p);
  }
  bool written = true;
  if (!listed) {
    updated.push_back(path.c_str());
    // GLib finds the end of the array by this null.
    updated.push_back(nullptr);
    written = g_settings_set_strv(list.get(), kListKey, updated.data());
  }
  g_strfreev(paths);
  // GSettings writes are asynchronous; this waits until they are done, so a process that exits
  // right afterwards does not lose them.
  g_settings_sync();
  if (!written) return make_error("GNOME's keyboard settings refused the shortcut");
  return ok_status();
}

}  // namespace quillo::linux_desktop
