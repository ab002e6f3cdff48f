#include "core/copy_paste/focus_handover.hpp"

#include "core/accessibility/accessibility.hpp"
#include "core/common/log.hpp"
#include "core/common/timing.hpp"
#include "core/desktop/change_watch.hpp"
#include "core/desktop/services.hpp"
#include "core/runtime/main_call.hpp"

namespace quillo {

namespace {

// Main thread.
bool prompt_has_focus(DesktopServices& desktop) {
  auto now = desktop.platform.active_window().active();
  return now && now->own && desktop.platform.prompt_window().is_window(now->window);
}

// Our own page's selection left in PRIMARY is not what the user selected in
// the other application.
bool primary_is_ours(DesktopServices& desktop) {
  auto ours = call_on_main<bool>(
      desktop.main_thread,
      [&desktop]() -> Result<bool> {
        return desktop.platform.selections().owned_by_this_process(ports::Selection::Primary);
      },
      timing::kMainThreadCallTimeout);
  return !ours || *ours;
}

Status wait_until_focus_left(DesktopServices& desktop) {
  auto left = wait_on_main_until(
      desktop, ports::DesktopChange::ActiveWindow,
      [&desktop] { return !prompt_has_focus(desktop); }, timing::kFocusWaitTimeout);
  if (!left) return left.error();
  if (!*left) return make_error(kPromptKeptFocus);
  return ok_status();
}

}  // namespace

Result<TakenSelection> take_selection_when_focused(DesktopServices& desktop, bool copy) {
  TakenSelection taken;
  if (copy) {
    auto focused = wait_on_main_until(
        desktop, ports::DesktopChange::ActiveWindow,
        [&desktop] { return prompt_has_focus(desktop); }, timing::kFocusArrivalTimeout);
    if (!focused) return focused.error();
    if (!*focused) {
      log::info("The prompt window did not get the focus; the selection cannot be read");
    } else {
      Result<std::string> text = make_error("the selection is this program's own");
      if (!primary_is_ours(desktop))
        text = read_selection(desktop, ports::Selection::Primary, timing::kSelectionReadTimeout);
      if (text && !text->empty()) {
        taken.text = std::move(*text);
        taken.method = CaptureMethod::Primary;
        return taken;
      }
      log::info("No selection to read (" + (text ? std::string("empty") : text.error_message()) +
                "); opening with the clipboard's text");
    }
  }
  // Nothing selected: the clipboard's text, as on every desktop.
  auto text = read_selection(desktop, ports::Selection::Clipboard, timing::kClipboardReadTimeout);
  if (text) {
    taken.text = std::move(*text);
  } else {
    log::info("The clipboard holds no text: " + text.error_message());
  }
  return taken;
}

Status hand_focus_back(DesktopServices& desktop) {
  if (!is_input_synthesis_trusted(desktop)) return make_error(kPasteByHand);
  // Our window hears the keys only while it has the focus: the wait for
  // the user's fingers comes before it hides. Without the focus nothing is
  // known, so there is nothing to wait for.
  auto released = wait_on_main_until(
      desktop, ports::DesktopChange::Modifiers,
      [&desktop] {
        return !prompt_has_focus(desktop) || !desktop.platform.keyboard().user_holds_modifiers();
      },
      timing::kModifierReleaseTimeout);
  if (!released) return released.error();
  if (!*released) log::info("The modifiers were still held; pasting anyway");
  auto hidden = call_on_main<void>(
      desktop.main_thread, [&desktop] { return desktop.platform.prompt_window().hide(); },
      timing::kMainThreadCallTimeout);
  if (!hidden) return hidden;
  return wait_until_focus_left(desktop);
}

Status paste_into_focused(DesktopServices& desktop) {
  if (!is_input_synthesis_trusted(desktop)) return make_error(kPasteByHand);
  if (auto st = hand_focus_back(desktop); !st) return st;
  // The clipboard is not checked again here: without the focus this
  // program can neither read nor write it, and the page wrote the answer
  // while it had the focus.
  auto sent = call_on_main<void>(
      desktop.main_thread, [&desktop] { return simulate_paste(desktop, PasteKeys::ControlV); },
      timing::kMainThreadCallTimeout);
  if (!sent) log::error("Failed to simulate paste: " + sent.error_message());
  return sent;
}

}  // namespace quillo
