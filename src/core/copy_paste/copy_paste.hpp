#pragma once
// The copy and paste keystrokes, and the selection capture built on them.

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

// Worker thread only. Returns the selection of the focused application when
// `copy` is set and the copy keystroke changes the clipboard in time, else
// the clipboard's text (or ""). The user's previous clipboard text is put
// back. Fails only when the copy keystroke cannot be posted.
Result<std::string> capture_selection(DesktopServices& desktop, bool copy);

}  // namespace quillo
