#include "core/focus/focus.hpp"

#include "core/common/timing.hpp"
#include "core/desktop/desktop.hpp"
#include "core/runtime/main_call.hpp"

namespace quillo {

std::optional<PreviousApp> capture_focused_window(DesktopServices& desktop) {
  auto result = call_on_main<std::optional<PreviousApp>>(
      desktop.main_thread,
      [&desktop]() -> Result<std::optional<PreviousApp>> {
        return desktop.platform.active_window().active();
      },
      timing::kMainThreadCallTimeout);
  return result ? *result : std::nullopt;
}

Status restore_focused_window(DesktopServices& desktop, const std::optional<PreviousApp>& app) {
  if (!app) return make_error(kNoPreviousWindow);
  PreviousApp target = *app;
  auto activated = call_on_main<void>(
      desktop.main_thread,
      [&desktop, target] { return desktop.platform.active_window().activate(target); },
      timing::kMainThreadCallTimeout);
  if (!activated) return activated;
  desktop.platform.sleeper().sleep(timing::kFocusRestorePause);
  return ok_status();
}

Status restore_previous_focus(DesktopServices& desktop) {
  auto state = desktop.state.try_get<AppState>();
  if (!state) return make_error(kAppStateUnavailable);
  std::optional<PreviousApp> app;
  {
    std::lock_guard lock(state->mutex);
    app = state->previous_app;
  }
  return restore_focused_window(desktop, app);
}

}  // namespace quillo
