#pragma once
// Remembering the window the user worked in when the prompt window opened,
// and bringing it back.

#include <optional>

#include "core/app/app_state.hpp"
#include "core/common/result.hpp"

namespace quillo {

struct DesktopServices;

inline constexpr const char* kNoPreviousWindow = "No previous window to restore";
inline constexpr const char* kAppStateUnavailable = "Failed to access app state";

// Any thread but the main thread's callers: asks the main thread for the
// active window. Empty when none is active or the main thread cannot answer.
std::optional<PreviousApp> capture_focused_window(DesktopServices& desktop);

// Whether the active window `now` is `target` again (or, where that window
// is gone, another window of its process).
bool is_back(const std::optional<ports::AppWindow>& now, const PreviousApp& target);

// Worker thread. Activates the window (or, when it is gone, another window
// of its process), then waits (bounded) until the window manager has made it
// active, so the caller's next keystroke lands there.
Status restore_focused_window(DesktopServices& desktop, const std::optional<PreviousApp>& app);

// The command: restores whatever the last open flow captured.
Status restore_previous_focus(DesktopServices& desktop);

}  // namespace quillo
