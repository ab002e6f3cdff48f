#pragma once
// The copy and paste keystrokes, and the selection capture built on them.

#include <optional>
#include <string>

#include "core/common/result.hpp"

namespace quillo {

struct DesktopServices;

inline constexpr const char* kPastePermissionRequired =
    "Accessibility permission required for paste simulation";

// Main thread only. Releases the modifiers still held from a shortcut,
// settles, then sends Control + the key typing `c` / `v`. Any failure ends
// the routine; closing the keyboard session releases what it held.
Status simulate_copy(DesktopServices& desktop);
Status simulate_paste(DesktopServices& desktop);

// The command: posts the paste keystroke and returns at once.
Status simulate_paste_command(DesktopServices& desktop);

// What a capture read, and the user's clipboard text it still owes back:
// set when the copy replaced a previous text.
struct TakenSelection {
  std::string text;
  std::optional<std::string> give_back;
};

// Worker thread only. Returns the selection of the focused application when
// `copy` is set and the copy keystroke changes the clipboard in time, else
// the clipboard's text (or ""). Fails only when the copy keystroke cannot be
// posted. The caller owes the user `give_back` (see give_back_clipboard).
Result<TakenSelection> take_selection(DesktopServices& desktop, bool copy);

// Worker thread only. Puts the user's previous clipboard text back after the
// restore pause; a failed write is ignored.
void give_back_clipboard(DesktopServices& desktop, const std::string& previous);

// take_selection, then the clipboard given back at once.
Result<std::string> capture_selection(DesktopServices& desktop, bool copy);

}  // namespace quillo
