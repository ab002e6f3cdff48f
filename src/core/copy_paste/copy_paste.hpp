#pragma once
// The copy and paste keystrokes, the selection capture and the paste-back.
//
// Capture: the PRIMARY selection when its owner belongs to the window that
// was active at the trigger (no keystroke, the clipboard untouched);
// otherwise the copy keystroke and a wait for the clipboard's owner to
// change, bounded by timing::kCopyTimeout, after which the user's previous
// clipboard text is owed back. Terminals never get the copy keystroke, and
// Quillo's own windows are never captured from.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result.hpp"
#include "core/copy_paste/terminals.hpp"
#include "core/ports/active_window.hpp"
#include "core/ports/selections.hpp"

namespace quillo {

struct DesktopServices;

inline constexpr const char* kPastePermissionRequired =
    "Accessibility permission required for paste simulation";
inline constexpr const char* kSelectionUnreadable =
    "Quillo could not read the selection from this application; paste or type the text";
inline constexpr const char* kSelectionCleared =
    "Copied — the selection was cleared; paste where you want it";
inline constexpr const char* kPasteTargetNotFocused =
    "The window to paste into did not get the focus back; the answer is on the clipboard";
inline constexpr const char* kPasteClipboardLost =
    "The clipboard no longer holds the answer; nothing was pasted";
inline constexpr const char* kPasteCopyPending =
    "The application has not answered the copy keystroke yet; the answer is on the clipboard";

// Main thread only. Releases the modifiers still held from a shortcut, then
// sends the chord: Control + the key typing `c`; the paste keys given. Any
// failure ends the routine; closing the keyboard session releases what it
// held.
Status simulate_copy(DesktopServices& desktop);
Status simulate_paste(DesktopServices& desktop, PasteKeys keys = PasteKeys::ControlV);

// The command, on a worker: pastes `answer` (the text the page wrote to the
// clipboard; absent: what the clipboard holds now) into the window the last
// open flow captured, once that window is active again, no copy keystroke
// sent to it is still undelivered, and the clipboard still holds the answer
// (else it is written again first). Returns once the keystroke was sent.
Status simulate_paste_command(DesktopServices& desktop,
                              std::optional<std::string> answer = std::nullopt);

// How a capture read the selection.
enum class CaptureMethod {
  ClipboardAsIs,  // no copy wanted (or no input synthesis): the clipboard's text
  Primary,        // the PRIMARY selection of the active application
  Copied,         // the copy keystroke; the clipboard's owner changed
  Unreadable,     // nothing could be read (timeout, a terminal without one)
  OwnWindow,      // the active window is Quillo's: nothing is captured
};

struct TakenSelection {
  std::string text;
  CaptureMethod method = CaptureMethod::ClipboardAsIs;
  // The copy took the selection away from the application (the copied
  // text is no longer its PRIMARY selection): pasting cannot replace it.
  bool selection_cleared = false;
  // The user's clipboard text still owed back: set when the copy replaced
  // it. (A copy that timed out owes it too, but gives it back by itself
  // when it lands.)
  std::optional<std::string> give_back;
};

// The state every capture and paste share: one open flow captures at a
// time, and a copy that landed late is tracked until it is given back.
struct CaptureLane {
  // Held by an open flow from its capture to its hand-over.
  std::timed_mutex flow;
  // Triggers counted on the main thread, in order.
  std::atomic<std::uint64_t> triggers{0};

  struct LateCopy;   // a copy keystroke whose clipboard change has not come
  std::mutex mutex;  // guards what follows
  std::shared_ptr<LateCopy> late;
  // The last capture, the trigger count and the time when it finished: a
  // trigger for the same window that came before that, or within a double
  // press of it, reads the same selection.
  struct Last {
    ports::AppWindow window;
    TakenSelection taken;
    std::uint64_t finished_after_trigger = 0;
    std::chrono::steady_clock::time_point finished_at;
  };
  std::optional<Last> last;
  // The last capture's selection was cleared by its copy.
  bool selection_cleared = false;
};

// The PRIMARY selection of the active window's application, asked for on
// the main thread the moment a shortcut fires (no hop to a worker and back
// first); the flow's worker waits for the answer.
struct PrimaryRead {
  bool owned = false;  // the application owned PRIMARY at the trigger
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Result<std::string>> text;
};

// Main thread. Starts reading PRIMARY when `active`'s application owns it.
std::shared_ptr<PrimaryRead> start_primary_read(DesktopServices& desktop,
                                                const ports::AppWindow& active);

// Worker thread only. The selection of `active` (the window active at the
// trigger), or with `copy` unset the clipboard's text. `primary`: the read
// started at the trigger, if any. Fails only when the main thread cannot be
// reached.
Result<TakenSelection> take_selection(DesktopServices& desktop,
                                      const std::optional<ports::AppWindow>& active, bool copy,
                                      std::shared_ptr<PrimaryRead> primary = nullptr);

// Worker thread only. The selection's text from its owner, asked for on the
// main thread; fails when there is none or no answer came within `timeout`.
Result<std::string> read_selection(DesktopServices& desktop, ports::Selection selection,
                                   std::chrono::milliseconds timeout);

// Worker thread only. Writes the user's previous clipboard text back; a
// failed write is ignored.
void give_back_clipboard(DesktopServices& desktop, const std::string& previous);

// The user-added terminal classes (settings), read now.
std::vector<std::string> user_terminal_classes(DesktopServices& desktop);

}  // namespace quillo
