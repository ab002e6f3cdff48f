// What the core's generation commands answer and send (see docs/architecture.md, "Model client").

export interface TokenStats {
  total: number;
  input: number;
  output: number;
}

export interface LLMStats {
  tokens: TokenStats;
  /** Whole milliseconds. */
  duration: number;
}

export interface LLMResponse {
  text: string;
  stats: LLMStats;
}

export type StreamMessage =
  | { event: 'Token'; data: { delta: string } }
  | { event: 'Complete'; data: LLMResponse }
  | { event: 'Error'; data: { error: string } };
