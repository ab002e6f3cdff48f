import { useState, useSyncExternalStore } from 'react';
import { displayText, GenerationRunner, type GenerationState, type RunInput } from './generation';

export interface Generation extends GenerationState {
  displayText: string;
  execute(input: RunInput): void;
  cancel(options?: { keepShown?: boolean }): Promise<void>;
}

/** The window's one generation: its state, and execute/cancel. */
export function useGeneration(): Generation {
  const [runner] = useState(() => new GenerationRunner());
  const state = useSyncExternalStore(runner.subscribe, runner.getState);
  const [actions] = useState(() => ({
    execute: (input: RunInput) => runner.execute(input),
    cancel: (options?: { keepShown?: boolean }) => runner.cancel(options),
  }));
  return { ...state, displayText: displayText(state), ...actions };
}
