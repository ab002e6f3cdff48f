// Pauses of the code both documents share, in one place.

/**
 * The tray's prompt entries follow a change of the library once changes
 * have paused this long: a burst of changes (Move down clicked again and
 * again) sends the menu once, and its thousand entries are not decoded and
 * rebuilt on the core's main thread while the next change waits behind them.
 * The menu is not on screen while the library is being edited.
 */
export const TRAY_SETTLE_MS = 250;
