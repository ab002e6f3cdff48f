/*
 * Parses shortcut text such as "ctrl+shift+a" into a set of modifier bits and one key, and writes
 * it back in a single canonical spelling. The parser takes the text apart at the '+' signs and
 * tries each part first as a modifier, then as a key from a fixed table. Whatever spelling the
 * user chose, the result holds the table's name, so equal shortcuts compare and print alike.
 */
#include "core/common/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "core/common/text.hpp"

namespace quillo::shortcuts {

namespace {

struct KeyInfo {
  std::string_view name;
  bool bare_allowed;  // usable without a modifier: it types nothing
};

// Built once and never changed afterwards, which lets find_key hand out pointers into it. A name
// added here becomes accepted by the parser and listed by key_names.
const std::vector<KeyInfo>& key_table() {
  static const std::vector<KeyInfo> table = [] {
    std::vector<KeyInfo> t;
    static const std::array<std::string_view, 26> letters = {
        "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
        "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const std::array<std::string_view, 10> digits = {"0", "1", "2", "3", "4",
                                                            "5", "6", "7", "8", "9"};
    static const std::array<std::string_view, 24> functions = {
        "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
        "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    static const std::array<std::string_view, 33> others = {
        "Up",           "Down",      "Left",          "Right",       "Home",      "End",
        "PageUp",       "PageDown",  "Insert",        "Delete",      "Space",     "Enter",
        "Tab",          "Backspace", "Escape",        "Minus",       "Equal",     "BracketLeft",
        "BracketRight", "Backslash", "Semicolon",     "Quote",       "Backquote", "Comma",
        "Period",       "Slash",     "IntlBackslash", "ContextMenu", "NumAdd",    "NumSubtract",
        "NumMultiply",  "NumDivide", "NumDecimal"};
    static const std::array<std::string_view, 12> numpad = {"Num0", "Num1", "Num2",     "Num3",
                                                            "Num4", "Num5", "Num6",     "Num7",
                                                            "Num8", "Num9", "NumEnter", "NumEqual"};
    static const std::array<std::string_view, 9> silent = {
        "PrintScreen",    "Pause",     "AudioVolumeUp",  "AudioVolumeDown",   "AudioVolumeMute",
        "MediaPlayPause", "MediaStop", "MediaTrackNext", "MediaTrackPrevious"};
    for (auto n : letters) t.push_back({n, false});
    for (auto n : digits) t.push_back({n, false});
    for (auto n : functions) t.push_back({n, true});
    for (auto n : others) t.push_back({n, false});
    for (auto n : numpad) t.push_back({n, false});
    for (auto n : silent) t.push_back({n, true});
    return t;
  }();
  return table;
}

// True only when something follows the prefix, so "Arrow" alone does not match and the remainder
// looked up is never empty.
bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() > prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// Ignores case. Several spellings share one bit, so Cmd and Ctrl are the same modifier here, as
// are Option and Alt.
std::optional<std::uint8_t> find_modifier(std::string_view token) {
  static const std::array<std::pair<std::string_view, std::uint8_t>, 13> names = {{
      {"CommandOrControl", modifier::kControl},
      {"CmdOrCtrl", modifier::kControl},
      {"CommandOrCtrl", modifier::kControl},
      {"CmdOrControl", modifier::kControl},
      {"Control", modifier::kControl},
      {"Ctrl", modifier::kControl},
      {"Command", modifier::kControl},
      {"Cmd", modifier::kControl},
      {"Alt", modifier::kAlt},
      {"Option", modifier::kAlt},
      {"Shift", modifier::kShift},
      {"Super", modifier::kSuper},
      {"Meta", modifier::kSuper},
  }};
  for (const auto& [name, bit] : names) {
    if (iequals(token, name)) return bit;
  }
  return std::nullopt;
}

// Tries the table's own names first, then rewrites an alias and looks that up again: "KeyA"
// becomes "A", "Digit5" becomes "5", "ArrowUp" becomes "Up". Returns nullptr when nothing fits.
const KeyInfo* find_key(std::string_view token) {
  for (const KeyInfo& k : key_table()) {
    if (iequals(token, k.name)) return &k;
  }
  // The recorder's source vocabulary: browser physical key codes.
  if (istarts_with(token, "Key") && token.size() == 4) return find_key(token.substr(3));
  if (istarts_with(token, "Digit") && token.size() == 6) return find_key(token.substr(5));
  if (istarts_with(token, "Arrow")) return find_key(token.substr(5));
  // "Numpad7" becomes "Num7" and "NumpadAdd" becomes "NumAdd". The temporary string may die here,
  // because the result points into the table and not into the token.
  if (istarts_with(token, "Numpad")) return find_key("Num" + std::string(token.substr(6)));
  if (iequals(token, "Esc")) return find_key("Escape");
  if (iequals(token, "Return")) return find_key("Enter");
  return nullptr;
}

// Expects a single bit, not a combination; anything other than the first three reads as Super.
std::string_view modifier_name(std::uint8_t bit) {
  switch (bit) {
    case modifier::kControl: return "CommandOrControl";
    case modifier::kAlt: return "Alt";
    case modifier::kShift: return "Shift";
    default: return "Super";
  }
}

}  // namespace

// Modifiers come out in this fixed order, whatever order they were typed in: "shift+ctrl+a" parses
// and prints as "CommandOrControl+Shift+A". Parsing that text again gives the same accelerator.
std::string Accelerator::to_string() const {
  std::string out;
  for (std::uint8_t bit :
       {modifier::kControl, modifier::kAlt, modifier::kShift, modifier::kSuper}) {
    if (modifiers & bit) {
      out += modifier_name(bit);
      out += '+';
    }
  }
  return out + key;
}

// Modifiers may come in any order but must precede the one key. The first problem found ends the
// parse, and its message quotes the whole text as given.
Result<Accelerator> parse_accelerator(std::string_view text) {
  auto fail = [&](std::string why) {
    return make_error("Invalid shortcut '" + std::string(text) + "': " + why);
  };
  if (trim(text).empty()) return fail("it is empty");

  Accelerator accel;
  const KeyInfo* key = nullptr;
  std::string_view rest = text;
  while (true) {
    auto plus = rest.find('+');
    // Without a further '+', plus is npos and the token is all that remains. Spaces around a part
    // are dropped, so "Ctrl + A" works; "Ctrl++" fails on its empty part, so the plus sign itself
    // cannot be named as a key.
    std::string_view token = trim(rest.substr(0, plus));
    if (token.empty()) return fail("a part between '+' signs is empty");
    if (auto bit = find_modifier(token)) {
      if (key) return fail("the key '" + std::string(key->name) + "' must come last");
      // Compares bits and not spellings, so "Ctrl+Cmd+A" is refused as giving CommandOrControl
      // twice.
      if (accel.modifiers & *bit) {
        return fail("'" + std::string(modifier_name(*bit)) + "' is given twice");
      }
      accel.modifiers = static_cast<std::uint8_t>(accel.modifiers | *bit);
    } else if (const KeyInfo* k = find_key(token)) {
      if (key) {
        return fail("more than one key ('" + std::string(key->name) + "' and '" +
                    std::string(k->name) + "')");
      }
      key = k;
    } else {
      return fail("unknown key or modifier '" + std::string(token) + "'");
    }
    if (plus == std::string_view::npos) break;
    rest = rest.substr(plus + 1);
  }
  if (!key) return fail("no key after the modifiers");
  // "F5" passes alone while "A" does not, since a bare letter would take over ordinary typing. Any
  // one modifier is enough, Shift included.
  if (accel.modifiers == 0 && !key->bare_allowed) {
    return fail("'" + std::string(key->name) +
                "' needs at least one modifier (CommandOrControl, Alt, Shift or Super)");
  }
  // Stores the table's spelling, not the user's: "esc" becomes "Escape".
  accel.key = std::string(key->name);
  return accel;
}

// The names in table order, without the aliases that find_key also accepts. The views refer to
// string literals, so they stay valid.
const std::vector<std::string_view>& key_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const KeyInfo& k : key_table()) out.push_back(k.name);
    return out;
  }();
  return names;
}

}  // namespace quillo::shortcuts
