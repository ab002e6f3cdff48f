/*
 * Decides whether a window is a terminal and, if so, which keys paste into it. The stored JSON
 * value is first reduced to plain class names; the lookup then compares a window's two names with
 * the built-in table and with those added classes. The table is constant and everything else
 * arrives as arguments, so no state is kept between calls.
 */
#include "core/copy_paste/terminals.hpp"

#include <array>

#include "core/common/text.hpp"

namespace quillo {

namespace {

struct Terminal {
  std::string_view name;
  PasteKeys keys;
};

// WM_CLASS names (instance or class) of the terminals we know. xterm, urxvt
// and st have no clipboard paste key by default; Shift+Insert pastes PRIMARY.
constexpr std::array kTerminals = {
    Terminal{"xterm", PasteKeys::ShiftInsert},
    Terminal{"uxterm", PasteKeys::ShiftInsert},
    Terminal{"urxvt", PasteKeys::ShiftInsert},
    Terminal{"rxvt", PasteKeys::ShiftInsert},
    Terminal{"st", PasteKeys::ShiftInsert},
    Terminal{"st-256color", PasteKeys::ShiftInsert},
    Terminal{"gnome-terminal", PasteKeys::ControlShiftV},
    Terminal{"gnome-terminal-server", PasteKeys::ControlShiftV},
    Terminal{"konsole", PasteKeys::ControlShiftV},
    Terminal{"xfce4-terminal", PasteKeys::ControlShiftV},
    Terminal{"tilix", PasteKeys::ControlShiftV},
    Terminal{"terminator", PasteKeys::ControlShiftV},
    Terminal{"kitty", PasteKeys::ControlShiftV},
    Terminal{"alacritty", PasteKeys::ControlShiftV},
    Terminal{"foot", PasteKeys::ControlShiftV},
    Terminal{"footclient", PasteKeys::ControlShiftV},
    Terminal{"wezterm", PasteKeys::ControlShiftV},
    Terminal{"org.wezfurlong.wezterm", PasteKeys::ControlShiftV},
    Terminal{"lxterminal", PasteKeys::ControlShiftV},
    Terminal{"qterminal", PasteKeys::ControlShiftV},
    Terminal{"mate-terminal", PasteKeys::ControlShiftV},
    Terminal{"terminology", PasteKeys::ControlShiftV},
};

}  // namespace

std::vector<std::string> terminal_classes_from_value(const std::optional<Json>& value) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const Json& item : *value) {
    // A wrong-typed item costs only itself: ["foot", 7, " "] yields just "foot".
    if (!item.is_string()) continue;
    const std::string& raw = item.get_ref<const std::string&>();
    std::string name(trim(raw));
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

std::optional<PasteKeys> terminal_paste_keys(const ports::AppWindow& window,
                                             const std::vector<std::string>& user_classes) {
  // The instance name goes through both lists before the class name is tried. With instance "mine"
  // added by the user and class "xterm", the result is ControlShiftV, not ShiftInsert.
  for (const std::string* name : {&window.instance_name, &window.class_name}) {
    if (name->empty()) continue;
    for (const Terminal& t : kTerminals) {
      if (iequals(*name, t.name)) return t.keys;
    }
    // Reached only when the table has no match for this name, so adding "xterm" leaves its
    // ShiftInsert unchanged.
    for (const std::string& added : user_classes) {
      if (iequals(*name, added)) return PasteKeys::ControlShiftV;
    }
  }
  return std::nullopt;
}

}  // namespace quillo
