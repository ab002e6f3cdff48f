// Every pause of the prompt window, in one place.

/**
 * Streamed pieces are shown once per animation frame; a page that gets no
 * frames (its window hidden) still takes them in at least this often.
 */
export const STREAM_FLUSH_BACKSTOP_MS = 250;
