#pragma once
// Accelerator texts: the key combinations the shortcut recorder writes into
// the store files and the commands receive. Common vocabulary rather than a
// part of the shortcuts feature: the hotkeys port speaks it too.
//
// Grammar (tokens joined by "+", blanks around a token ignored, names matched
// without regard to case):
//   accelerator := { modifier "+" } key
//   modifier    := "CommandOrControl" | "CmdOrCtrl" | "CommandOrCtrl" | "CmdOrControl"
//                | "Control" | "Ctrl" | "Command" | "Cmd"      -> Control
//                | "Alt" | "Option"                            -> Alt
//                | "Shift"                                     -> Shift
//                | "Super" | "Meta"                            -> Super
//   key         := a name of key_names(), or the same name in the browser's
//                  physical-key form ("KeyK", "Digit7", "Numpad4", "ArrowUp")
//                  or one of the aliases "Esc" and "Return"
// Each modifier at most once; exactly one key, last. Without a modifier only
// keys that type nothing are accepted (F1-F24, media keys, PrintScreen,
// Pause), so a shortcut can never swallow ordinary typing.
//
// Canonical text: modifiers in the order CommandOrControl, Alt, Shift, Super,
// then the key's name as listed in key_names(), e.g.
// "Shift+CommandOrControl+k" -> "CommandOrControl+Shift+K".
//
// "CommandOrControl" means the Control key on Linux. Keys are physical
// positions (as the recorder names them), so a shortcut stays on the same
// keys whatever keyboard layout is active.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.hpp"

namespace quillo::shortcuts {

namespace modifier {
inline constexpr std::uint8_t kControl = 1;
inline constexpr std::uint8_t kAlt = 2;
inline constexpr std::uint8_t kShift = 4;
inline constexpr std::uint8_t kSuper = 8;
}  // namespace modifier

struct Accelerator {
  std::uint8_t modifiers = 0;  // bits of `modifier`
  std::string key;             // canonical key name, one of key_names()

  std::string to_string() const;  // canonical text
  bool operator==(const Accelerator&) const = default;
  auto operator<=>(const Accelerator&) const = default;
};

// The error text says what is wrong, e.g.
// "Invalid shortcut 'Ctrl+Foo': unknown key 'Foo'".
Result<Accelerator> parse_accelerator(std::string_view text);

// Every canonical key name, in a stable order.
const std::vector<std::string_view>& key_names();

}  // namespace quillo::shortcuts
