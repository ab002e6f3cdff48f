/** One element of the "prompts" array of prompts.json. */
export interface Prompt {
  id: string;
  name: string;
  prompt: string;
  order: number;
  /** "" and null both mean no shortcut. */
  shortcut: string | null;
  provider: string;
  model: string;
  showDiff: boolean;
  useSelectedText: boolean;
  createdAt: number;
  updatedAt: number;
  /** Keys this version does not know are kept as they are. */
  [extra: string]: unknown;
}

/** What the editor submits for a new prompt. */
export interface PromptInput {
  name: string;
  prompt: string;
  shortcut: string | null;
  provider: string;
  model: string;
  showDiff: boolean;
  useSelectedText: boolean;
  order?: number;
}

export type PromptChanges = Partial<Omit<Prompt, 'id'>>;

/** A tray menu entry as the core expects it. */
export interface TrayPromptEntry {
  id: string;
  name: string;
  useSelectedText: boolean;
}
