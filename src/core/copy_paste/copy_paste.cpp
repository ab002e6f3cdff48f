#include "core/copy_paste/copy_paste.hpp"

#include <chrono>
#include <condition_variable>
#include <vector>

#include "core/accessibility/accessibility.hpp"
#include "core/common/log.hpp"
#include "core/common/timing.hpp"
#include "core/copy_paste/focus_handover.hpp"
#include "core/desktop/change_watch.hpp"
#include "core/desktop/services.hpp"
#include "core/focus/focus.hpp"
#include "core/runtime/main_call.hpp"

namespace quillo {

using Clock = std::chrono::steady_clock;

// A copy keystroke whose clipboard change had not come when the capture
// gave up. The user's text goes back when it lands (main thread), unless a
// later capture or paste took the debt over first.
struct CaptureLane::LateCopy {
  std::string owed;
  ports::AppWindow app;
  Clock::time_point keystroke_at;
  Clock::time_point deadline;
  ports::WatchId watch = 0;
  std::mutex mutex;
  std::condition_variable cv;
  bool landed = false;
};

namespace {

using ports::ModifierKey;

struct Chord {
  std::vector<ModifierKey> modifiers;
  char character = 0;                  // a lower-case letter, or
  std::optional<ports::NamedKey> key;  // a named key
};

Chord paste_chord(PasteKeys keys) {
  switch (keys) {
    case PasteKeys::ControlShiftV: return {{ModifierKey::Control, ModifierKey::Shift}, 'v', {}};
    case PasteKeys::ShiftInsert: return {{ModifierKey::Shift}, 0, ports::NamedKey::Insert};
    case PasteKeys::ControlV: break;
  }
  return {{ModifierKey::Control}, 'v', {}};
}

Status send_chord(DesktopServices& desktop, const Chord& chord) {
  // Off the main thread the keyboard calls would race the toolkit's.
  if (!desktop.main_thread.is_current()) {
    return make_error("Keystrokes must be sent from the main thread");
  }
  auto opened = desktop.platform.keyboard().open();
  if (!opened) return opened.error();
  ports::KeyboardSession& keys = **opened;
  auto pause = [&](std::chrono::milliseconds length) {
    if (length.count() > 0) desktop.platform.sleeper().sleep(length);
  };

  // A shortcut's own modifiers are usually still held when its handler
  // fires; without these releases the target would see Control+Shift+C.
  for (ModifierKey held :
       {ModifierKey::Alt, ModifierKey::Control, ModifierKey::Shift, ModifierKey::Super}) {
    pause(timing::kKeyEventPause);
    if (auto st = keys.release(held); !st) return st;
  }
  pause(timing::kModifierSettlePause);
  for (ModifierKey modifier : chord.modifiers) {
    pause(timing::kKeyEventPause);
    if (auto st = keys.press(modifier); !st) return st;
  }
  pause(timing::kKeyEventPause);
  if (auto st = chord.key ? keys.click_key(*chord.key) : keys.click_character(chord.character); !st)
    return st;
  for (auto it = chord.modifiers.rbegin(); it != chord.modifiers.rend(); ++it) {
    pause(timing::kKeyEventPause);
    if (auto st = keys.release(*it); !st) return st;
  }
  return ok_status();
  // Leaving scope closes the session, which releases anything still held.
}

bool owned_by(DesktopServices& desktop, ports::Selection selection, const ports::AppWindow& app) {
  auto owned = call_on_main<bool>(
      desktop.main_thread,
      [&desktop, selection, &app]() -> Result<bool> {
        return desktop.platform.selections().owned_by(selection, app);
      },
      timing::kMainThreadCallTimeout);
  return owned && *owned;
}

// Takes over the debt of a copy that has not landed: its watch ends, and the
// text it owes is the user's clipboard for the capture or paste that follows.
std::shared_ptr<CaptureLane::LateCopy> take_over_late_copy(DesktopServices& desktop) {
  std::shared_ptr<CaptureLane::LateCopy> late;
  {
    std::lock_guard lock(desktop.capture->mutex);
    late = std::exchange(desktop.capture->late, nullptr);
  }
  if (!late) return nullptr;
  ports::WatchId watch = late->watch;
  std::weak_ptr<DesktopServices> weak = desktop.self;
  desktop.main_thread.post([weak, watch] {
    if (auto self = weak.lock()) self->platform.selections().unwatch(watch);
  });
  return late;
}

// Main thread: the clipboard changed owner while a copy was late.
void late_copy_landed(DesktopServices& desktop,
                      const std::shared_ptr<CaptureLane::LateCopy>& late) {
  // Our own writes (the page's answer) are not the copy: keep waiting.
  if (Clock::now() <= late->deadline &&
      desktop.platform.selections().owned_by_this_process(ports::Selection::Clipboard))
    return;
  {
    std::lock_guard lock(desktop.capture->mutex);
    if (desktop.capture->late != late) return;  // taken over meanwhile
    desktop.capture->late.reset();
  }
  desktop.platform.selections().unwatch(late->watch);
  // Within the bound and from the application the copy went to: that is our
  // copy landing. Anything else is the user's own clipboard now.
  if (Clock::now() <= late->deadline &&
      desktop.platform.selections().owned_by(ports::Selection::Clipboard, late->app)) {
    if (auto st = desktop.platform.clipboard().write_text(late->owed); st) {
      log::info("The late copy landed; the previous clipboard is given back");
    }
  }
  {
    std::lock_guard lock(late->mutex);
    late->landed = true;
  }
  late->cv.notify_all();
}

// Worker. After a copy that timed out: from now on its change gives the
// user's text back by itself. False when the change came meanwhile (the
// caller then reads the copy after all).
bool owe_late_copy(DesktopServices& desktop, const ChangeWatch& watch, std::string owed,
                   const ports::AppWindow& app, Clock::time_point keystroke_at) {
  auto late = std::make_shared<CaptureLane::LateCopy>();
  late->owed = std::move(owed);
  late->app = app;
  late->keystroke_at = keystroke_at;
  late->deadline = keystroke_at + timing::kLateCopyWatch;
  auto registered = call_on_main<bool>(
      desktop.main_thread,
      [&desktop, &watch, late]() -> Result<bool> {
        // Both handlers run on this thread: a change is either counted by
        // the first watch already, or reaches the late one.
        if (watch.changes() > 0) return false;
        std::weak_ptr<DesktopServices> weak = desktop.self;
        late->watch =
            desktop.platform.selections().watch(ports::DesktopChange::ClipboardOwner, [weak, late] {
              if (auto self = weak.lock()) late_copy_landed(*self, late);
            });
        std::lock_guard lock(desktop.capture->mutex);
        desktop.capture->late = late;
        return true;
      },
      timing::kMainThreadCallTimeout);
  return !registered || *registered;
}

}  // namespace

Result<std::string> read_selection(DesktopServices& desktop, ports::Selection selection,
                                   std::chrono::milliseconds timeout) {
  return call_on_main_async<std::string>(
      desktop.main_thread,
      [&desktop, selection](std::function<void(Result<std::string>)> done) {
        if (selection == ports::Selection::Clipboard) {
          desktop.platform.clipboard().request_text(std::move(done));
        } else {
          desktop.platform.selections().request_text(selection, std::move(done));
        }
      },
      timeout);
}

std::vector<std::string> user_terminal_classes(DesktopServices& desktop) {
  auto value = desktop.store.read_key(kSettingsStore, kTerminalClassesKey);
  if (!value) return {};
  return terminal_classes_from_value(*value);
}

Status simulate_copy(DesktopServices& desktop) {
  return send_chord(desktop, Chord{{ModifierKey::Control}, 'c', {}});
}

Status simulate_paste(DesktopServices& desktop, PasteKeys keys) {
  return send_chord(desktop, paste_chord(keys));
}

std::shared_ptr<PrimaryRead> start_primary_read(DesktopServices& desktop,
                                                const ports::AppWindow& active) {
  auto read = std::make_shared<PrimaryRead>();
  if (active.own) return read;
  read->owned = desktop.platform.selections().owned_by(ports::Selection::Primary, active);
  if (!read->owned) return read;
  desktop.platform.selections().request_text(ports::Selection::Primary,
                                             [read](Result<std::string> text) {
                                               {
                                                 std::lock_guard lock(read->mutex);
                                                 read->text.emplace(std::move(text));
                                               }
                                               read->cv.notify_all();
                                             });
  return read;
}

Result<TakenSelection> take_selection(DesktopServices& desktop,
                                      const std::optional<ports::AppWindow>& active, bool copy,
                                      std::shared_ptr<PrimaryRead> primary) {
  TakenSelection taken;
  if (!copy) {
    if (auto text =
            read_selection(desktop, ports::Selection::Clipboard, timing::kClipboardReadTimeout))
      taken.text = std::move(*text);
    return taken;
  }
  // Our own window: a copy keystroke there would reach our own page (or a
  // shortcut recorder) and could fire our own shortcuts.
  if (active && active->own) {
    taken.method = CaptureMethod::OwnWindow;
    return taken;
  }

  bool primary_owned = false;
  Result<std::string> primary_text = make_error("not read");
  if (primary) {
    // Started at the trigger: only its answer is waited for.
    primary_owned = primary->owned;
    if (primary_owned) {
      std::unique_lock lock(primary->mutex);
      if (primary->cv.wait_for(lock, timing::kSelectionReadTimeout,
                               [&] { return primary->text.has_value(); }))
        primary_text = *primary->text;
    }
  } else if (active) {
    primary_owned = owned_by(desktop, ports::Selection::Primary, *active);
    if (primary_owned)
      primary_text =
          read_selection(desktop, ports::Selection::Primary, timing::kSelectionReadTimeout);
  }
  if (primary_owned) {
    if (primary_text && !primary_text->empty()) {
      taken.text = std::move(*primary_text);
      taken.method = CaptureMethod::Primary;
      return taken;
    }
  }
  if (active && terminal_paste_keys(*active, user_terminal_classes(desktop))) {
    // Control+C would interrupt the terminal's program.
    log::info("No selection in the terminal's PRIMARY selection; opening without text");
    taken.method = CaptureMethod::Unreadable;
    return taken;
  }
  if (!is_input_synthesis_trusted(desktop)) {
    if (auto text =
            read_selection(desktop, ports::Selection::Clipboard, timing::kClipboardReadTimeout))
      taken.text = std::move(*text);
    return taken;
  }

  // The user's clipboard: still owed by a copy that has not landed, or what
  // the clipboard holds now.
  std::optional<std::string> previous;
  if (auto late = take_over_late_copy(desktop)) {
    previous = late->owed;
  } else if (auto text = read_selection(desktop, ports::Selection::Clipboard,
                                        timing::kClipboardReadTimeout)) {
    previous = std::move(*text);
  }

  // The watch is in place before the keystroke leaves, in one main-thread
  // step, so the application's answer cannot come unseen.
  Status keystroke = ok_status();
  Clock::time_point keystroke_at = Clock::now();
  auto watch = ChangeWatch::start(desktop, ports::DesktopChange::ClipboardOwner,
                                  [&] { keystroke = simulate_copy(desktop); });
  if (!watch) return watch.error();
  if (!keystroke) log::error("Failed to simulate copy: " + keystroke.error_message());
  bool changed = keystroke && (*watch)->wait_beyond(0, keystroke_at + timing::kCopyTimeout);
  if (!changed && keystroke && previous && active) {
    changed = !owe_late_copy(desktop, **watch, *previous, *active, keystroke_at);
  }
  if (changed) {
    // Our copy took the clipboard: the user's text is owed back, whatever
    // the application put there.
    taken.give_back = previous;
    auto text = read_selection(desktop, ports::Selection::Clipboard, timing::kSelectionReadTimeout);
    if (text && !text->empty()) {
      taken.text = std::move(*text);
      taken.method = CaptureMethod::Copied;
      // The application held the selection as PRIMARY before the copy and
      // no longer does: the copy cleared it.
      taken.selection_cleared =
          primary_owned && !owned_by(desktop, ports::Selection::Primary, *active);
      return taken;
    }
    log::info("The copy keystroke copied no text; opening without it");
  } else {
    log::info("Timeout waiting for the copied selection; opening without it");
  }
  taken.method = CaptureMethod::Unreadable;
  return taken;
}

void give_back_clipboard(DesktopServices& desktop, const std::string& previous) {
  (void)call_on_main<void>(
      desktop.main_thread,
      [&desktop, previous] { return desktop.platform.clipboard().write_text(previous); },
      timing::kMainThreadCallTimeout);
}

Status simulate_paste_command(DesktopServices& desktop, std::optional<std::string> answer) {
  if (desktop.platform.traits().selection_needs_focus) return paste_into_focused(desktop);
  if (!is_input_synthesis_trusted(desktop)) return make_error(kPastePermissionRequired);

  std::optional<ports::AppWindow> target;
  {
    std::lock_guard lock(desktop.app->mutex);
    target = desktop.app->previous_window;
  }
  {
    std::lock_guard lock(desktop.capture->mutex);
    if (desktop.capture->selection_cleared) return make_error(kSelectionCleared);
  }
  if (!answer) {
    // The answer, as the page wrote it just before.
    auto now = read_selection(desktop, ports::Selection::Clipboard, timing::kSelectionReadTimeout);
    if (!now) return make_error("Nothing to paste: " + now.error_message());
    answer = std::move(*now);
  }

  // A copy keystroke that has not landed is still queued in front of the
  // paste: it would copy after the paste and paste the selection onto itself.
  std::shared_ptr<CaptureLane::LateCopy> late;
  {
    std::lock_guard lock(desktop.capture->mutex);
    late = desktop.capture->late;
  }
  if (late && Clock::now() < late->keystroke_at + timing::kPendingCopyGuard) {
    std::unique_lock lock(late->mutex);
    if (!late->cv.wait_until(lock, late->keystroke_at + timing::kPendingCopyGuard,
                             [&] { return late->landed; }))
      return make_error(kPasteCopyPending);
  }

  if (target) {
    ports::AppWindow wanted = *target;
    auto focused = wait_on_main_until(
        desktop, ports::DesktopChange::ActiveWindow,
        [&desktop, wanted] { return is_back(desktop.platform.active_window().active(), wanted); },
        timing::kFocusWaitTimeout);
    if (!focused) return focused.error();
    if (!*focused) return make_error(kPasteTargetNotFocused);
  }
  PasteKeys keys = PasteKeys::ControlV;
  if (target) keys = terminal_paste_keys(*target, user_terminal_classes(desktop)).value_or(keys);

  // The check and the keystroke in one main-thread step: nothing can take
  // the clipboard between them.
  std::string text = std::move(*answer);
  return call_on_main_async<void>(
      desktop.main_thread,
      [&desktop, text, keys](std::function<void(Status)> done) {
        desktop.platform.clipboard().request_text(
            [&desktop, text, keys, done = std::move(done)](Result<std::string> now) {
              if (!now || *now != text) {
                // Taken since the page wrote it: the answer goes back first.
                log::info("The clipboard changed before the paste; writing the answer again");
                if (auto st = desktop.platform.clipboard().write_text(text); !st) {
                  done(make_error(kPasteClipboardLost));
                  return;
                }
              }
              if (keys == PasteKeys::ShiftInsert) {
                if (auto st = desktop.platform.selections().write_primary(text); !st) {
                  done(st);
                  return;
                }
              }
              Status sent = simulate_paste(desktop, keys);
              if (!sent) log::error("Failed to simulate paste: " + sent.error_message());
              done(sent);
            });
      },
      timing::kSelectionReadTimeout + timing::kMainThreadCallTimeout);
}

}  // namespace quillo
