#pragma once
// Every timing constant of the core, in one place, so that a change of pace
// is a one-line edit and every wait in the code is visibly bounded.

#include <chrono>
#include <cstdint>

namespace quillo::timing {
using namespace std::chrono_literals;

// Command runtime
inline constexpr std::size_t kWorkerThreads = 4;

// Model client (src/core/llm)
// A transfer that receives no byte for this long ends as a read failure, so a
// stalled server cannot hold a request, or a waiting command, forever. Long:
// a one-shot answer sends nothing until it is whole, and a reasoning model
// may think for minutes (the API's official clients wait as long). A
// cancelled stream does not wait for it; its transfer ends at once.
inline constexpr auto kLlmInactivityLimit = 600s;

// HTTP (src/core/net)
// Longest sleep of an HTTP engine's I/O thread when no transfer has a
// deadline; new work wakes it at once, so this only bounds the wait.
inline constexpr auto kHttpIoIdleWait = 60s;
// Inactivity limit of a request that does not set its own.
inline constexpr auto kHttpInactivityLimit = 60s;

// Updates (src/core/updater)
// An update check or download that receives no byte for this long fails;
// release servers and their mirrors answer at once.
inline constexpr auto kUpdateInactivityLimit = 60s;
// A release server that sends a byte now and then never trips the limit
// above; every update transfer must also average this rate once the grace
// has passed, so a download's deadline grows with its size. Far below any
// real connection: a 50 MB package takes under an hour at this rate.
inline constexpr std::uint64_t kUpdateMinimumRate = 16 * 1024;  // bytes per second
inline constexpr auto kUpdateMinimumRateGrace = 60s;

}  // namespace quillo::timing

// Desktop integration: shortcuts, focus, keystrokes, clipboard capture,
// prompt window, tray.
namespace quillo::timing {
// After activating the previous window, the wait for the window manager to
// make it active (an event, not a pause): a restore or a paste goes on as
// soon as the window is active, and gives up after this bound.
inline constexpr auto kFocusWaitTimeout = 1000ms;
// Where only the focused client may read the selection (Wayland): the wait
// for the shown prompt window to get the keyboard focus. A first show also
// maps the window and its page, hence longer than a focus change.
inline constexpr auto kFocusArrivalTimeout = 2000ms;
// Where a synthetic paste cannot let the user's own modifiers go (Wayland
// desktops that merge every keyboard's modifiers), the wait for the user to
// let go of them (the Shift of Shift+Enter) before our window hands the
// focus back; past this the paste goes on, and may carry them.
inline constexpr auto kModifierReleaseTimeout = 1000ms;
// One request-and-answer with the Wayland compositor on a connection of our
// own (the virtual keyboard): a live compositor answers within a frame.
inline constexpr auto kWaylandRoundtripTimeout = 1000ms;
// Before each synthetic key event: none. Each XTest event is synchronised
// with the server before the next is sent, and the server delivers them in
// order with their modifier state, so the releases of the shortcut's
// modifiers reach the application before Control goes down without a
// settle pause. Measured (bench/desktop/keystroke_pauses.sh, 30 runs each):
// a GTK text view, a Qt text edit, a browser text area and a terminal took
// every copy/paste keystroke with 0, 1 and 2 ms alike.
inline constexpr std::chrono::milliseconds kKeyEventPause = 0ms;
inline constexpr std::chrono::milliseconds kModifierSettlePause = 0ms;
// After the copy keystroke, the wait for the application to take the
// clipboard (its owner changes). Long enough for a busy browser: Firefox
// copies in 50-200 ms on a quiet machine and up to 1.7 s under load, a page's
// own copy handler may work for most of a second.
inline constexpr auto kCopyTimeout = 1000ms;
// A copy that lands after kCopyTimeout still takes the user's clipboard; it
// is given back when it lands within this long of the keystroke. Later
// changes of the clipboard are the user's own and are left alone.
inline constexpr auto kLateCopyWatch = 10s;
// A paste into a window whose copy keystroke has not landed waits for it
// until this long after the keystroke (a stalled application would copy
// after the paste); past it the copy is taken to have had nothing to copy
// (an application with no selection never takes the clipboard).
inline constexpr auto kPendingCopyGuard = 3000ms;
// Bound on reading a selection's text from its owner (another application,
// possibly busy): the PRIMARY selection, and the clipboard after the copy.
inline constexpr auto kSelectionReadTimeout = 1000ms;
// Bound on the read of the clipboard before the copy (the text owed back to
// the user): a hung owner means there is no text to give back.
inline constexpr auto kClipboardReadTimeout = 250ms;
// A trigger that arrives while an earlier open flow is still capturing waits
// this long for it; past that it is dropped.
inline constexpr auto kOpenFlowQueueTimeout = 5000ms;
// A second press of a shortcut within this long after an open from the same
// window finished is the same request: it shows the same selection. The
// first open's window may have the focus by then (a copy keystroke would
// reach it), or the focus may be between windows (no window is active).
inline constexpr auto kDoublePressWindow = 500ms;
// Bound on a worker waiting for short main-thread work (a registration, a
// window query, a menu swap). Generous: the main thread may be busy with a
// keystroke routine or a page, but it must never hang a command forever.
inline constexpr auto kMainThreadCallTimeout = 2000ms;
// Bound on asking the session bus whether a tray host runs: a watcher that
// does not answer this quickly is taken for none.
inline constexpr auto kTrayHostQueryTimeout = 1000ms;
// The desktop portal (shortcuts and keystrokes where the compositor offers no
// protocol of its own). At start-up the main thread asks, synchronously,
// whether the portal serves an interface: a portal started on demand answers
// within this long, and one that does not is taken for none.
inline constexpr auto kPortalProbeTimeout = 2000ms;
// A portal method's own reply (not its Response): the portal answers at once.
inline constexpr auto kPortalCallTimeout = 5000ms;
// A portal request's Response may wait for the user to answer the desktop's
// dialog; past this the request is closed and taken as refused.
inline constexpr auto kPortalDialogTimeout = 300s;
}  // namespace quillo::timing

// Store, keyring and launch at login (src/core/store, platform secret store).
namespace quillo::timing {
// Bound on one keyring operation. Generous because it may include the
// desktop's prompt to unlock the keyring, which waits for the user; a keyring
// daemon that never answers still cannot hold a worker forever.
inline constexpr auto kKeyringCallTimeout = 60s;
// After cancelling an overdue keyring call, how long its cancellation may
// take before the caller gives up on it and returns anyway.
inline constexpr auto kKeyringCancelGrace = 2s;
}  // namespace quillo::timing

// Shell (src/shell).
namespace quillo::timing {
// Bound on a page's clipboard read: the text comes from whichever
// application owns the clipboard, and a hung owner must not hold the call.
inline constexpr auto kPageClipboardReadTimeout = 2000ms;
// A page whose web process ended is reloaded, at most this many times per
// period; past that the next reload waits for the period to free a slot, so
// a page that crashes while loading cannot keep a core busy.
inline constexpr int kPageReloadLimit = 3;
inline constexpr auto kPageReloadPeriod = 60s;
}  // namespace quillo::timing

// Fakes for tests (src/platform/fake).
namespace quillo::timing {
// Bound on waiting for the fake main thread to run what was posted to it: a
// task that never ends fails the test at once with a clear message instead of
// holding it until the test runner's own limit.
inline constexpr auto kFakeMainThreadDrainLimit = 30s;
}  // namespace quillo::timing
