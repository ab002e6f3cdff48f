#include "core/copy_paste/copy_paste.hpp"

#include <optional>

#include "core/accessibility/accessibility.hpp"
#include "core/common/log.hpp"
#include "core/common/timing.hpp"
#include "core/desktop/desktop.hpp"
#include "core/runtime/main_call.hpp"

namespace quillo {

namespace {

using ports::ModifierKey;

Status send_chord(DesktopServices& desktop, char character) {
  // Off the main thread the keyboard calls would race the toolkit's.
  if (!desktop.main_thread.is_current()) {
    return make_error("Keystrokes must be sent from the main thread");
  }
  auto opened = desktop.platform.keyboard().open();
  if (!opened) return opened.error();
  ports::KeyboardSession& keys = **opened;
  auto pause = [&] {
    if (timing::kKeyEventPause.count() > 0)
      desktop.platform.sleeper().sleep(timing::kKeyEventPause);
  };

  // A shortcut's own modifiers are usually still held when its handler
  // fires; without these releases the target would see Control+Shift+C.
  for (ModifierKey held :
       {ModifierKey::Alt, ModifierKey::Control, ModifierKey::Shift, ModifierKey::Super}) {
    pause();
    if (auto st = keys.release(held); !st) return st;
  }
  desktop.platform.sleeper().sleep(timing::kModifierSettlePause);
  pause();
  if (auto st = keys.press(ModifierKey::Control); !st) return st;
  pause();
  if (auto st = keys.click_character(character); !st) return st;
  pause();
  return keys.release(ModifierKey::Control);
  // Leaving scope closes the session, which releases anything still held.
}

// The routine's failure surfaces only as a line: nobody waits for it.
bool post_keystroke(DesktopServices& desktop, Status (*routine)(DesktopServices&),
                    const char* failure_prefix) {
  std::weak_ptr<DesktopServices> weak = desktop.self;
  return desktop.main_thread.post([weak, routine, failure_prefix] {
    auto self = weak.lock();
    if (!self) return;
    if (auto st = routine(*self); !st) log::error(failure_prefix + st.error_message());
  });
}

Result<std::string> read_clipboard(DesktopServices& desktop) {
  return call_on_main_async<std::string>(
      desktop.main_thread,
      [&desktop](std::function<void(Result<std::string>)> done) {
        desktop.platform.clipboard().request_text(std::move(done));
      },
      timing::kClipboardReadTimeout);
}

}  // namespace

Status simulate_copy(DesktopServices& desktop) { return send_chord(desktop, 'c'); }
Status simulate_paste(DesktopServices& desktop) { return send_chord(desktop, 'v'); }

Status simulate_paste_command(DesktopServices& desktop) {
  if (!is_input_synthesis_trusted(desktop)) return make_error(kPastePermissionRequired);
  if (!post_keystroke(desktop, &simulate_paste, "Failed to simulate paste: "))
    return make_error(main_call_errors::kNotRunning);
  return ok_status();
}

Result<TakenSelection> take_selection(DesktopServices& desktop, bool copy) {
  std::optional<std::string> previous;
  if (auto text = read_clipboard(desktop)) previous = std::move(*text);
  TakenSelection taken{previous.value_or(""), std::nullopt};
  if (!copy) return taken;
  if (!is_input_synthesis_trusted(desktop)) return taken;

  if (!post_keystroke(desktop, &simulate_copy, "Failed to simulate copy: "))
    return make_error(main_call_errors::kNotRunning);

  bool changed = false;
  // What the clipboard offered as text at the last look (nullopt: nothing
  // readable as text).
  std::optional<std::string> last_seen = previous;
  for (int poll = 0; poll < timing::kClipboardPollCount && !changed; ++poll) {
    desktop.platform.sleeper().sleep(timing::kClipboardPollInterval);
    auto text = read_clipboard(desktop);
    last_seen = text ? std::optional<std::string>(*text) : std::nullopt;
    // An empty copy is not a selection: keep waiting for a real one.
    if (text && !text->empty() && (!previous || *text != *previous)) {
      taken.text = std::move(*text);
      changed = true;
    }
  }
  if (!changed) log::info("Timeout waiting for clipboard update, using old clipboard");

  // The user's clipboard is theirs: the copy was only our way to read the
  // selection. Whatever took the clipboard meanwhile (the selection, an
  // empty text, or an owner offering no text at all, as a web view copying
  // nothing does), the previous text goes back unless it is still there.
  // Without a previous text there is nothing to give back.
  if (previous && last_seen != previous) taken.give_back = std::move(previous);
  return taken;
}

void give_back_clipboard(DesktopServices& desktop, const std::string& previous) {
  desktop.platform.sleeper().sleep(timing::kClipboardRestorePause);
  (void)call_on_main<void>(
      desktop.main_thread,
      [&desktop, previous] { return desktop.platform.clipboard().write_text(previous); },
      timing::kMainThreadCallTimeout);
}

Result<std::string> capture_selection(DesktopServices& desktop, bool copy) {
  auto taken = take_selection(desktop, copy);
  if (!taken) return taken.error();
  if (taken->give_back) give_back_clipboard(desktop, *taken->give_back);
  return std::move(taken->text);
}

}  // namespace quillo
