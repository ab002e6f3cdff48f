#pragma once
// The windows' frames follow the pages' theme.
//
// GTK draws each window's header bar (its title strip and buttons) from the
// desktop's GTK theme, while the pages choose light or dark themselves; a
// dark page under a light header bar looks like two programs. GTK's
// per-application dark preference switches the frames of every window of
// the process, which is what the pages' theme is: one for the application.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace quillo::shell {

// The theme a theme-changed payload (events::theme_changed()) or the pages'
// theme file names: both are {"theme": "<name>"}. Nothing for any other shape.
std::optional<std::string> theme_named_in(const Json& object);

// "dark" and "light" force the frames' variant; anything else ("system")
// gives the choice back to the desktop's own setting. Main thread only.
void follow_page_theme(std::string_view theme);

// At start-up, before any window is shown: the theme the pages will apply,
// read from their store file without taking part in the store's own
// loading. A missing or unreadable file leaves the desktop's choice.
void follow_stored_theme(const std::filesystem::path& theme_file);

}  // namespace quillo::shell
