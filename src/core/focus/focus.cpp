#include "core/focus/focus.hpp"

#include "core/common/timing.hpp"
#include "core/copy_paste/focus_handover.hpp"
#include "core/desktop/change_watch.hpp"
#include "core/desktop/services.hpp"
#include "core/runtime/main_call.hpp"

namespace quillo {

std::optional<PreviousWindow> capture_focused_window(DesktopServices& desktop) {
  auto result = call_on_main<std::optional<PreviousWindow>>(
      desktop.main_thread,
      [&desktop]() -> Result<std::optional<PreviousWindow>> {
        return desktop.platform.active_window().active();
      },
      timing::kMainThreadCallTimeout);
  return result ? *result : std::nullopt;
}

bool is_back(const std::optional<ports::AppWindow>& now, const PreviousWindow& target) {
  // The exact window, or another of its process where activation fell back.
  return now && (now->window == target.window || (target.pid != 0 && now->pid == target.pid));
}

Status restore_focused_window(DesktopServices& desktop, const std::optional<PreviousWindow>& app) {
  if (!app) return make_error(kNoPreviousWindow);
  PreviousWindow target = *app;
  auto activated = call_on_main<void>(
      desktop.main_thread,
      [&desktop, target] { return desktop.platform.active_window().activate(target); },
      timing::kMainThreadCallTimeout);
  if (!activated) return activated;
  // Back when the window manager says so, not after a guess: the caller's
  // next keystroke must land there. A request the window manager ignores
  // still succeeds once the bound passes; the paste checks again.
  (void)wait_on_main_until(
      desktop, ports::DesktopChange::ActiveWindow,
      [&desktop, target] { return is_back(desktop.platform.active_window().active(), target); },
      timing::kFocusWaitTimeout);
  return ok_status();
}

Status restore_previous_focus(DesktopServices& desktop) {
  // No window can be activated there: the compositor gives the focus back
  // when ours hides.
  if (desktop.platform.traits().selection_needs_focus) return hand_focus_back(desktop);
  AppState* state = desktop.app.get();
  std::optional<PreviousWindow> app;
  {
    std::lock_guard lock(state->mutex);
    app = state->previous_window;
  }
  return restore_focused_window(desktop, app);
}

}  // namespace quillo
