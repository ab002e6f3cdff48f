/*
 * Checks or requests permission to synthesize key input by handing a Keyboard member function to
 * one helper, which runs it on the main thread within a time limit.
 */
#include "core/accessibility/accessibility.hpp"

#include "core/common/timing.hpp"
#include "core/desktop/services.hpp"
#include "core/runtime/main_call.hpp"

namespace quillo {

namespace {
// Asks the keyboard on the main thread; false when it cannot answer.
bool ask_keyboard(DesktopServices& desktop, bool (ports::Keyboard::*question)()) {
  auto result = call_on_main<bool>(
      desktop.main_thread,
      [&desktop, question]() -> Result<bool> {
        return (desktop.platform.keyboard().*question)();
      },
      timing::kMainThreadCallTimeout);
  // A failed call and a plain "no" both come out as false, so callers cannot tell them apart.
  return result && *result;
}
}  // namespace

bool is_input_synthesis_trusted(DesktopServices& desktop) {
  return ask_keyboard(desktop, &ports::Keyboard::can_synthesize);
}

bool request_input_synthesis(DesktopServices& desktop) {
  return ask_keyboard(desktop, &ports::Keyboard::request_permission);
}

}  // namespace quillo
