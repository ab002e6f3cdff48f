// What the shell's updater answers and sends. Kept apart from the main
// window's update screens so the command map can name them without importing
// a page.

export interface FoundUpdate {
  currentVersion: string;
  version: string;
  /** Publication date, when the release gives one. */
  date?: string | null;
  /** Release notes in Markdown. */
  body?: string | null;
  rawJson: unknown;
}

export type InstallEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength?: number | null } }
  | { event: 'Finished' };
