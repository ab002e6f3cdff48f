#pragma once
// The capture and the paste-back on desktops where only the client with the
// keyboard focus may read the selections and no client may activate
// another's window (ports::DesktopTraits::selection_needs_focus: Wayland).
//
// Capture: the prompt window is shown first; once it has the focus the
// compositor offers it the PRIMARY selection the user made in the other
// application, which is the text. No keystroke, the clipboard untouched.
// Paste: the page writes the answer to the clipboard while the window still
// has the focus; the window hides, the compositor gives the focus back to
// the window the user worked in, and the paste keys go to whatever has it.

#include <string>

#include "core/common/result.hpp"
#include "core/copy_paste/copy_paste.hpp"

namespace quillo {

struct DesktopServices;

// Where the desktop lets no program send keys (or the user refused it).
inline constexpr const char* kPasteByHand = "Copied — press Ctrl+V to paste";
inline constexpr const char* kPromptKeptFocus =
    "The prompt window kept the keyboard focus; the answer is on the clipboard";

// Worker thread. Waits (bounded) until the shown prompt window has the
// focus, then reads PRIMARY. An empty selection, one this process holds (a
// stale one of our own page), or a window that never got the focus: the
// clipboard's text, as when nothing is selected. With `copy` unset the
// clipboard's text at once.
Result<TakenSelection> take_selection_when_focused(DesktopServices& desktop, bool copy);

// Worker thread. Hides the prompt window and waits (bounded) until it no
// longer has the focus. Refuses without hiding when no keys can be sent, so
// the window can still say how to paste.
Status hand_focus_back(DesktopServices& desktop);

// Worker thread. The paste keys to whatever has the focus once the prompt
// window has handed it back (hiding it first when the page has not).
Status paste_into_focused(DesktopServices& desktop);

}  // namespace quillo
