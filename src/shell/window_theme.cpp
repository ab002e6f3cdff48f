/*
 * Takes a theme name out of JSON and turns it into GTK's dark preference; a stored file is parsed
 * first, then passes through the same two functions.
 */
#include "shell/window_theme.hpp"

#include <gtk/gtk.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/common/json_input.hpp"

namespace quillo::shell {

namespace {
constexpr char kPreferDark[] = "gtk-application-prefer-dark-theme";
}  // namespace

std::optional<std::string> theme_named_in(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto theme = object.find("theme");
  if (theme == object.end() || !theme->is_string()) return std::nullopt;
  return theme->get<std::string>();
}

void follow_page_theme(std::string_view theme) {
  GtkSettings* settings = gtk_settings_get_default();
  // Returning before the capture below lets a later call, once settings exist, still record the
  // desktop's value.
  if (!settings) return;
  // The desktop's own value, as it was before the pages first chose.
  static std::optional<gboolean> desktop_choice;
  // Captured once, ahead of the first write: a later read could return a value set here.
  if (!desktop_choice) {
    gboolean value = FALSE;
    g_object_get(settings, kPreferDark, &value, nullptr);
    desktop_choice = value;
  }
  // If the desktop value is TRUE, "light" gives FALSE and a following "system" gives TRUE again.
  gboolean dark = theme == "dark" ? TRUE : theme == "light" ? FALSE : *desktop_choice;
  gboolean current = FALSE;
  g_object_get(settings, kPreferDark, &current, nullptr);
  // Setting an equal value would still notify listeners.
  if (current != dark) g_object_set(settings, kPreferDark, dark, nullptr);
}

void follow_stored_theme(const std::filesystem::path& theme_file) {
  std::ifstream in(theme_file, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  JsonInput input = parse_json_input(text.str());
  if (!input.ok()) return;
  if (auto theme = theme_named_in(input.value)) follow_page_theme(*theme);
}

}  // namespace quillo::shell
