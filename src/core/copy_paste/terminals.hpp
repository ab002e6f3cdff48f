#pragma once
// Terminal windows: Control+C there interrupts the running program and
// Control+V is a literal character, so they get neither. Their selection is
// read from PRIMARY and an answer goes in with the terminal's own paste keys.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/ports/active_window.hpp"

namespace quillo {

// How an answer is pasted into a window.
enum class PasteKeys {
  ControlV,       // every other application
  ControlShiftV,  // terminals that paste the clipboard
  ShiftInsert,    // terminals that paste PRIMARY (xterm, urxvt, st): PRIMARY is set too
};

// The store file and key of the window classes the user added to the table.
inline constexpr std::string_view kSettingsStore = "settings.json";
inline constexpr std::string_view kTerminalClassesKey = "TERMINAL_WINDOW_CLASSES";

// The classes of the stored value: the strings of an array, trimmed, blank
// ones left out; anything else gives none.
std::vector<std::string> terminal_classes_from_value(const std::optional<Json>& value);

// The paste keys of a terminal window, nullopt for any other window. A
// window is a terminal when its instance or class name (case aside) is in
// the built-in table or among `user_classes`; those paste with
// Control+Shift+V.
std::optional<PasteKeys> terminal_paste_keys(const ports::AppWindow& window,
                                             const std::vector<std::string>& user_classes);

}  // namespace quillo
