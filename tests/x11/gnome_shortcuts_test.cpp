// GNOME's custom shortcuts written through the real GSettings schemas of its
// settings daemon, into a memory backend instead of the user's dconf.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/gnome_custom_shortcuts.hpp"

namespace quillo::linux_desktop {
namespace {

// This schema is opened without a path, so it has to carry a fixed one of its own. The entry
// schema below is relocatable: one schema serves every shortcut, and each use must name the path
// of the entry meant.
constexpr const char* kList = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kUsersOwn =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";

// Dereferences the parse result unchecked, so pass only text that parses.
shortcuts::Accelerator accelerator(const char* text) { return *shortcuts::parse_accelerator(text); }

class GnomeShortcuts : public ::testing::Test {
 protected:
  // Every GSettings object of a test, and the class under test, must share this one backend: a
  // value written through one is then readable through another. gtest builds a new fixture per
  // test, so each starts with no stored values.
  GnomeShortcuts() : backend_(g_memory_settings_backend_new()) {}
  ~GnomeShortcuts() override { g_object_unref(backend_); }

  // The caller owns the returned object and must unref it. Leave the path null only for a schema
  // with a fixed path. The schema reference can be dropped here because the GSettings object holds
  // its own.
  GSettings* settings(const char* schema_id, const char* path = nullptr) {
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(g_settings_schema_source_get_default(), schema_id, TRUE);
    EXPECT_NE(schema, nullptr) << schema_id << " (package gnome-settings-daemon-common)";
    GSettings* s = g_settings_new_full(schema, backend_, path);
    g_settings_schema_unref(schema);
    return s;
  }
  std::vector<std::string> listed() {
    GSettings* list = settings(kList);
    gchar** paths = g_settings_get_strv(list, "custom-keybindings");
    // Copies the strings, so the array can be freed before returning.
    std::vector<std::string> out(paths, paths + g_strv_length(paths));
    g_strfreev(paths);
    g_object_unref(list);
    return out;
  }
  std::string entry_key(const std::string& path, const char* key) {
    GSettings* entry = settings(kEntry, path.c_str());
    gchar* value = g_settings_get_string(entry, key);
    std::string out(value);
    g_free(value);
    g_object_unref(entry);
    return out;
  }

  GSettingsBackend* backend_;
};

TEST_F(GnomeShortcuts, AddsOurKeyOnceBesideTheUsersOwnAndUpdatesItInPlace) {
  ASSERT_NE(GnomeCustomShortcuts::find(), nullptr) << "GNOME's keyboard schemas are not installed";
  GSettings* list = settings(kList);
  // GSettings finds the end of the array by its closing null.
  const gchar* users[] = {kUsersOwn, nullptr};
  ASSERT_TRUE(g_settings_set_strv(list, "custom-keybindings", users));
  g_object_unref(list);
  GSettings* own = settings(kEntry, kUsersOwn);
  g_settings_set_string(own, "binding", "<Super>t");
  g_object_unref(own);

  GnomeCustomShortcuts gnome(g_settings_schema_source_get_default(), backend_);
  ASSERT_TRUE(gnome.set({"open-prompt", "Quillo", "/usr/bin/quillo --open-prompt",
                         accelerator("Ctrl+Shift+Space")}));
  // Same id, so the same path: the second call must overwrite the name, command and binding and
  // leave two list entries, not three. The quotes around the path with a space must be stored
  // unchanged.
  ASSERT_TRUE(gnome.set({"open-prompt", "Quillo", "'/opt/q q/quillo' --open-prompt",
                         accelerator("Alt+K")}));
  const std::string ours = GnomeCustomShortcuts::path_of("open-prompt");
  // Compares order too: the user's entry stays first and ours follows.
  EXPECT_EQ(listed(), (std::vector<std::string>{kUsersOwn, ours}));
  EXPECT_EQ(entry_key(ours, "name"), "Quillo");
  EXPECT_EQ(entry_key(ours, "command"), "'/opt/q q/quillo' --open-prompt");
  EXPECT_EQ(entry_key(ours, "binding"), "<Alt>k");
  EXPECT_EQ(entry_key(kUsersOwn, "binding"), "<Super>t") << "the user's own shortcut changed";

  // The accelerator is valid, so the id alone causes the refusal, and the list must still hold two
  // entries afterwards.
  EXPECT_EQ(gnome.set({"../other", "x", "x", accelerator("Alt+K")}).error_message(),
            "Invalid custom shortcut id: ../other");
  EXPECT_EQ(listed().size(), 2u);
}

TEST(GnomeShortcutKeys, AreWrittenAsGnomeNamesThem) {
  // Letters become lower case (K gives k), while F5 keeps its capital and named keys take their X
  // keysym names, such as Return for Enter.
  const std::pair<const char*, const char*> cases[] = {
      {"Ctrl+Shift+Space", "<Control><Shift>space"},
      {"Alt+F5", "<Alt>F5"},
      {"Super+Quote", "<Super>apostrophe"},
      {"Ctrl+PageUp", "<Control>Page_Up"},
      {"Ctrl+Alt+Shift+Super+K", "<Control><Alt><Shift><Super>k"},
      {"Ctrl+7", "<Control>7"},
      {"Shift+Enter", "<Shift>Return"},
  };
  for (const auto& [text, binding] : cases) {
    EXPECT_EQ(GnomeCustomShortcuts::binding_text(accelerator(text)), binding) << text;
  }
}

}  // namespace
}  // namespace quillo::linux_desktop
