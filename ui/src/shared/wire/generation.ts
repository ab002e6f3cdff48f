// What the core's generation commands answer and send (see docs/architecture.md,
// "Model client"). Kept apart from the prompt window, which runs them, so the
// command map can name them without importing a page.

export interface TokenStats {
  total: number;
  input: number;
  output: number;
}

export interface GenerationStats {
  tokens: TokenStats;
  /** Whole milliseconds. */
  duration: number;
}

export interface GeneratedText {
  text: string;
  stats: GenerationStats;
}

export type StreamMessage =
  | { event: 'Token'; data: { delta: string } }
  | { event: 'Complete'; data: GeneratedText }
  | { event: 'Error'; data: { error: string } };
