// Every pause of the prompt window, in one place.

/** How long a paste that could not be done stays on screen with its reason before the window hides. */
export const PASTE_FAILURE_SHOWN_MS = 2500;

/**
 * Streamed pieces are shown once per animation frame; a page that gets no
 * frames (its window hidden) still takes them in at least this often.
 */
export const STREAM_FLUSH_BACKSTOP_MS = 250;
