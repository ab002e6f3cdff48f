import { useState, useSyncExternalStore } from 'react';
import { displayText, GenerationRunner, type GenerationState, type RunInput } from './generation';

export interface Generation extends GenerationState {
  displayText: string;
  execute(input: RunInput): void;
  cancel(): Promise<void>;
}

/** The window's one generation: its state, and execute/cancel. */
export function useGeneration(): Generation {
  const [runner] = useState(() => new GenerationRunner());
  const state = useSyncExternalStore(runner.subscribe, runner.getState);
  const [actions] = useState(() => ({
    execute: (input: RunInput) => runner.execute(input),
    cancel: () => runner.cancel(),
  }));
  return { ...state, displayText: displayText(state), ...actions };
}
