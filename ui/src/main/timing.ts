// Every pause and polling period of the configuration window, in one place.

/** A complete key combination is committed when no key changes it for this long. */
export const RECORDER_COMMIT_DELAY_MS = 300;
/** The accessibility permission is re-read this often while a screen shows it. */
export const ACCESSIBILITY_POLL_MS = 1000;
/** After an update is installed, before the program restarts (the notification shows meanwhile). */
export const RESTART_DELAY_MS = 1000;
/** After all data is cleared, before the document reloads (the notification shows meanwhile). */
export const RELOAD_AFTER_CLEAR_MS = 1000;
