#include "core/accessibility/accessibility.hpp"

#include "core/common/timing.hpp"
#include "core/desktop/services.hpp"
#include "core/runtime/main_call.hpp"

namespace quillo {

bool is_input_synthesis_trusted(DesktopServices& desktop) {
  auto result = call_on_main<bool>(
      desktop.main_thread,
      [&desktop]() -> Result<bool> { return desktop.platform.keyboard().can_synthesize(); },
      timing::kMainThreadCallTimeout);
  return result && *result;
}

bool request_input_synthesis(DesktopServices& desktop) {
  auto result = call_on_main<bool>(
      desktop.main_thread,
      [&desktop]() -> Result<bool> { return desktop.platform.keyboard().request_permission(); },
      timing::kMainThreadCallTimeout);
  return result && *result;
}

}  // namespace quillo
