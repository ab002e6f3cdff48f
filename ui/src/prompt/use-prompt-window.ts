// What the prompt window does: takes open requests from the core, keeps the
// chosen prompt valid, starts the automatic run, and copies or pastes the
// answer back. The screens only render this state and call these actions;
// the state's transitions are prompt-window-state.ts.
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef } from 'react';
import { invoke } from '@/shared/bridge';
import type { ModelEntry } from '@/shared/models/model-catalogue';
import { usePromptChanges, usePrompts } from '@/shared/prompts/use-prompts';
import { useSettings } from '@/shared/settings/use-settings';
import { useGeneration } from './generation/use-generation';
import { restorePreviousFocus, useHandOver } from './hand-over';
import { nextPromptId } from './keyboard';
import {
  INITIAL_STATE,
  chosenPromptIn,
  promptWindowReducer,
  screenOf,
  statusOf,
  type OpenRequest,
  type RunSource,
} from './prompt-window-state';
import { useCloseRequest, useOpenRequests } from './window-requests';

export function usePromptWindow() {
  const { prompts, isLoading: listLoading, isError: listFailed, refetch } = usePrompts();
  const { updatePrompt } = usePromptChanges();
  const { settings } = useSettings();
  const generation = useGeneration();
  const [state, dispatch] = useReducer(promptWindowReducer, INITIAL_STATE);

  const listSettled = !listLoading && !state.awaitingList;
  const chosenPrompt = chosenPromptIn(state.chosenPromptId, prompts);

  // The list is the cache's, and changes under the window (a re-read, the
  // other window's edits): the choice and its model follow it, judged again
  // whenever the list, the choice or the wait for a read changes. Before
  // paint, so a screen never shows a prompt's old model.
  useLayoutEffect(() => {
    dispatch({ type: 'listSeen', prompts, loading: listLoading });
  }, [prompts, listLoading, state.chosenPromptId, state.awaitingList]);

  const streamingPreferred = settings.OPENAI_STREAMING_ENABLED !== false;
  const comparisonWanted = chosenPrompt ? chosenPrompt.showDiff === true : state.ownShowDiff;

  const startRun = useCallback(
    (text: string, source: RunSource) => {
      dispatch({ type: 'runStarted', text, source });
      generation.execute({
        text,
        promptTemplate: chosenPrompt?.prompt ?? '',
        provider: chosenPrompt?.provider ?? state.chosenModel.provider,
        model: chosenPrompt?.model ?? state.chosenModel.name,
        streamingPreferred,
      });
    },
    [generation, chosenPrompt, state.chosenModel, streamingPreferred],
  );

  const openRequests = useRef(0);
  useOpenRequests((request: Partial<OpenRequest>) => {
    const serial = ++openRequests.current;
    dispatch({ type: 'opened', request, serial });
    void refetch().finally(() => dispatch({ type: 'listRead', serial }));
    void generation.cancel();
  });

  // The pending automatic run: once the list that may hold its prompt is in.
  const { pending } = state;
  useEffect(() => {
    if (!pending || generation.loading || !listSettled) return;
    // Taking the run is this effect's work; the marker goes with it.
    dispatch({ type: 'pendingTaken' });
    // Gone from the list: the captured text is dropped with it.
    if (chosenPrompt?.id === pending.promptId) startRun(pending.content, 'clipboard');
  }, [pending, generation.loading, chosenPrompt, listSettled, startRun]);

  const resetAndHide = useCallback(async () => {
    dispatch({ type: 'hidden' });
    void generation.cancel();
    try {
      await invoke('window.hide');
    } catch (reason) {
      console.error('Failed to hide the prompt window:', reason);
    }
  }, [generation]);

  useCloseRequest(() => void resetAndHide());

  const handOver = useHandOver(generation.result || generation.streamedText, resetAndHide);

  const regenerate = useCallback(() => {
    if (generation.loading) return;
    startRun(state.lastInput, state.lastSource ?? 'clipboard');
  }, [generation.loading, startRun, state.lastInput, state.lastSource]);

  const send = useCallback(() => {
    if (!state.manualInput.trim()) return;
    startRun(state.manualInput, 'manual');
  }, [state.manualInput, startRun]);

  /** Escape: from the input screen the focus goes back without waiting; from the result screen after it. */
  const dismiss = useCallback(
    async (waitForFocus: boolean) => {
      if (waitForFocus) {
        // What shows stays until the window is hidden: reset now, the
        // screen would change (to the input screen, with no run and no
        // result) in the moments before, and redrawing it held up the hiding.
        if (generation.loading) void generation.cancel({ keepShown: true });
        await restorePreviousFocus();
      } else {
        void restorePreviousFocus();
      }
      await resetAndHide();
    },
    [generation, resetAndHide],
  );

  const choosePrompt = useCallback((promptId: string | undefined) => dispatch({ type: 'promptChosen', promptId }), []);

  const choosePosition = useCallback(
    (position: number) => {
      // 0 is no prompt; a position past the list chooses nothing.
      if (position === 0) choosePrompt(undefined);
      else if (position <= prompts.length) choosePrompt(prompts[position - 1]!.id);
    },
    [prompts, choosePrompt],
  );

  const cyclePrompt = useCallback(() => {
    const next = nextPromptId(
      prompts.map((p) => p.id),
      chosenPrompt?.id,
    );
    if (next !== undefined) choosePrompt(next);
  }, [prompts, chosenPrompt, choosePrompt]);

  const setShowDiff = useCallback(
    (value: boolean) => {
      if (chosenPrompt) updatePrompt({ id: chosenPrompt.id, changes: { showDiff: value } });
      else dispatch({ type: 'ownShowDiffChosen', value });
    },
    [chosenPrompt, updatePrompt],
  );

  return {
    open: state.open,
    openSerial: state.openSerial,
    listFailed,
    screen: screenOf(state, generation),
    prompts,
    chosenPrompt,
    choosePrompt,
    choosePosition,
    cyclePrompt,
    chosenModel: state.chosenModel,
    chooseModel: (model: ModelEntry | undefined) => model && dispatch({ type: 'modelChosen', model }),
    manualInput: state.manualInput,
    setManualInput: (text: string) => dispatch({ type: 'inputChanged', text }),
    notice: state.notice,
    lastInput: state.lastInput,
    comparisonWanted,
    setShowDiff,
    generation,
    status: statusOf(state, generation),
    send,
    regenerate,
    copyAndClose: () => handOver(false),
    pasteAndClose: () => handOver(true),
    dismiss,
    resetAndHide,
  };
}

export type PromptWindow = ReturnType<typeof usePromptWindow>;
