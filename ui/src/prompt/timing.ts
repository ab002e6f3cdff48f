// Every pause of the prompt window, in one place.

/** How long a paste that could not be done stays on screen with its reason before the window hides. */
export const PASTE_FAILURE_SHOWN_MS = 2500;
