// What the prompt window does: takes open requests from the core, keeps the
// chosen prompt valid, starts the automatic run, and copies or pastes the
// answer back. The screens only render this state and call these actions.
import { useCallback, useEffect, useEffectEvent, useMemo, useRef, useState } from 'react';
import { invoke, listen } from '@/shared/bridge';
import { MODELS, findModel, type ModelEntry } from '@/shared/models/model-catalogue';
import { PROMPT_DEFAULTS } from '@/shared/prompts/prompt-defaults';
import type { Prompt } from '@/shared/prompts/prompt-types';
import { usePrompts } from '@/shared/prompts/use-prompts';
import { useSettings } from '@/shared/settings/use-settings';
import { toast } from '@/shared/ui/toast-area';
import { useGeneration } from './generation/use-generation';
import { nextPromptId } from './keyboard';
import { statusLabel } from './status';
import { PASTE_FAILURE_SHOWN_MS } from './timing';

/** The core's open request (the "open_prompt" event and take_pending_prompt). */
export interface OpenRequest {
  prompt_id: string;
  source: string;
  content: string;
  /** Set when the selection could not be read: the input screen shows it instead of a run. */
  notice?: string;
}

export type RunSource = 'clipboard' | 'manual';

export const CLOSE_REQUESTED = 'quillo://close-requested';

// The core empties its slot when asked, so the answer is taken once per
// document and kept for whichever mount handles it (development mounts twice).
let pendingTaken: Promise<unknown> | undefined;

function isOpenRequest(value: unknown): value is Partial<OpenRequest> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

async function restorePreviousFocus(): Promise<void> {
  try {
    await invoke('restore_previous_focus');
  } catch (reason) {
    console.error('Failed to restore previous focus:', reason);
  }
}

export function usePromptWindow() {
  const promptList = usePrompts();
  const { prompts, isLoading: listLoading, refetch } = promptList;
  const { settings } = useSettings();
  const generation = useGeneration();

  const [open, setOpen] = useState(false);
  const [chosenPromptId, setChosenPromptId] = useState<string | undefined>();
  const [manualInput, setManualInput] = useState('');
  const [notice, setNotice] = useState<string | undefined>();
  const [lastInput, setLastInput] = useState('');
  const [lastSource, setLastSource] = useState<RunSource | undefined>();
  const [manualRunStarted, setManualRunStarted] = useState(false);
  const [chosenModel, setChosenModel] = useState<ModelEntry>(MODELS[0]!);
  const [ownShowDiff, setOwnShowDiff] = useState<boolean>(PROMPT_DEFAULTS.showDiff);
  // The automatic run an open request asked for, and the prompt it is for.
  const [pending, setPending] = useState<{ content: string; promptId: string } | undefined>();
  // The list read that an open request asked for. Until it lands the cached
  // list may predate a prompt created since, so nothing is judged missing.
  const [awaitingList, setAwaitingList] = useState(false);
  const openRequests = useRef(0);
  // Counts open requests, so each one shows a fresh input screen with the focus in its field.
  const [openSerial, setOpenSerial] = useState(0);

  const listSettled = !listLoading && !awaitingList;
  const chosenPrompt: Prompt | undefined = useMemo(
    () => (chosenPromptId === undefined ? undefined : prompts.find((p) => p.id === chosenPromptId)),
    [prompts, chosenPromptId],
  );
  // Keeping the choice valid: a prompt that the settled list no longer holds is no choice.
  if (chosenPromptId !== undefined && listSettled && !chosenPrompt) setChosenPromptId(undefined);

  // A newly chosen prompt brings its model along (when the catalogue has it);
  // re-reads of the same record do not.
  const [modelSetFor, setModelSetFor] = useState<string | undefined>();
  const promptModelKey = chosenPrompt && `${chosenPrompt.id}\u0000${chosenPrompt.provider}\u0000${chosenPrompt.model}`;
  if (promptModelKey !== modelSetFor) {
    setModelSetFor(promptModelKey);
    const entry = chosenPrompt && findModel(chosenPrompt.provider, chosenPrompt.model);
    if (entry) setChosenModel(entry);
  }

  const streamingPreferred = settings.OPENAI_STREAMING_ENABLED !== false;
  const comparisonWanted = chosenPrompt ? chosenPrompt.showDiff === true : ownShowDiff;

  const startRun = useCallback(
    (text: string, source: RunSource) => {
      setLastInput(text);
      setLastSource(source);
      generation.execute({
        text,
        promptTemplate: chosenPrompt?.prompt ?? '',
        provider: chosenPrompt?.provider ?? chosenModel.provider,
        model: chosenPrompt?.model ?? chosenModel.name,
        streamingPreferred,
      });
    },
    [generation, chosenPrompt, chosenModel, streamingPreferred],
  );

  const handleOpenRequest = useCallback(
    (request: Partial<OpenRequest>) => {
      const requestNumber = ++openRequests.current;
      setOpenSerial(requestNumber);
      setAwaitingList(true);
      void refetch().finally(() => {
        if (requestNumber === openRequests.current) setAwaitingList(false);
      });
      setManualRunStarted(false);
      setLastInput('');
      setLastSource(undefined);
      setManualInput('');
      void generation.cancel();
      setOpen(true);
      const promptId = typeof request.prompt_id === 'string' && request.prompt_id !== '' ? request.prompt_id : undefined;
      const content = typeof request.content === 'string' ? request.content : '';
      const unreadable = typeof request.notice === 'string' && request.notice !== '' ? request.notice : undefined;
      setNotice(unreadable);
      setChosenPromptId(promptId);
      setPending(undefined);
      // Without the selection there is nothing to run on: the user pastes or types it.
      if (unreadable) setManualInput(content);
      else if (request.source === 'clipboard' && promptId) setPending({ content, promptId });
      else if (request.source === 'manual' || !promptId) setManualInput(content);
    },
    [refetch, generation],
  );

  // Start-up: the request that may have come before this document was ready,
  // and every later one.
  const onOpenRequest = useEffectEvent(handleOpenRequest);
  useEffect(() => {
    let stopped = false;
    pendingTaken ??= invoke('take_pending_prompt');
    pendingTaken.then(
      (answer) => {
        console.log('Took pending prompt', answer);
        if (!stopped && isOpenRequest(answer)) onOpenRequest(answer);
      },
      (reason) => console.error('Failed to take pending prompt:', reason),
    );
    const unlisten = listen<unknown>('open_prompt', (event) => {
      console.log('Received open_prompt event', event);
      if (isOpenRequest(event.payload)) onOpenRequest(event.payload);
      // The core also keeps the request for a document that was not ready
      // for the event. This one was, so the request is taken here: a reload
      // of this page (a crashed web process) must not run it a second time.
      invoke('take_pending_prompt').catch((reason) => console.error('Failed to take pending prompt:', reason));
    });
    return () => {
      stopped = true;
      void unlisten.then((stop) => stop());
    };
  }, []);

  // The pending automatic run: once the list that may hold its prompt is in.
  useEffect(() => {
    if (!pending || generation.loading || !listSettled) return;
    // Starting the run is this effect's work; the marker goes with it.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setPending(undefined);
    // Gone from the list: the captured text is dropped with it.
    if (chosenPrompt?.id !== pending.promptId) return;
    startRun(pending.content, 'clipboard');
  }, [pending, generation.loading, chosenPrompt, listSettled, startRun]);

  const resetAndHide = useCallback(async () => {
    setOpen(false);
    setNotice(undefined);
    setManualRunStarted(false);
    setLastInput('');
    setLastSource(undefined);
    setManualInput('');
    setChosenPromptId(undefined);
    setPending(undefined);
    void generation.cancel();
    try {
      await invoke('window.hide');
    } catch (reason) {
      console.error('Failed to hide the prompt window:', reason);
    }
  }, [generation]);

  // The window's close button hides it; the document is never destroyed.
  const onCloseRequested = useEffectEvent(() => void resetAndHide());
  useEffect(() => {
    invoke('window.intercept_close', { enabled: true }).catch((reason) =>
      console.error('Failed to intercept the close request:', reason),
    );
    const unlisten = listen(CLOSE_REQUESTED, () => onCloseRequested());
    return () => void unlisten.then((stop) => stop());
  }, []);

  // One hand-over at a time: a second Enter while the first is on its way does nothing.
  const handingOver = useRef(false);
  const handOver = useCallback(
    async (paste: boolean) => {
      const text = generation.result || generation.streamedText;
      if (!text || handingOver.current) return;
      handingOver.current = true;
      try {
        try {
          await invoke('clipboard.write_text', { text });
        } catch (reason) {
          console.error('Failed to copy the answer to the clipboard:', reason);
          toast.error('Could not copy the answer to the clipboard.');
          return;
        }
        await restorePreviousFocus();
        if (paste) {
          try {
            await invoke('simulate_paste_command', { text });
          } catch (reason) {
            // The answer is on the clipboard; the core says why it was not
            // pasted (the selection was cleared, the window did not come back).
            console.error('Failed to simulate paste:', reason);
            toast.error(typeof reason === 'string' ? reason : 'The answer was copied but could not be pasted.');
            await new Promise((resolve) => setTimeout(resolve, PASTE_FAILURE_SHOWN_MS));
          }
        }
        await resetAndHide();
      } finally {
        handingOver.current = false;
      }
    },
    [generation.result, generation.streamedText, resetAndHide],
  );

  const regenerate = useCallback(() => {
    if (generation.loading) return;
    startRun(lastInput, lastSource ?? 'clipboard');
  }, [generation.loading, startRun, lastInput, lastSource]);

  const send = useCallback(() => {
    if (!manualInput.trim()) return;
    setManualRunStarted(true);
    startRun(manualInput, 'manual');
  }, [manualInput, startRun]);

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

  const choosePosition = useCallback(
    (position: number) => {
      if (position === 0) setChosenPromptId(undefined);
      else if (position <= prompts.length) setChosenPromptId(prompts[position - 1]!.id);
    },
    [prompts],
  );

  const cyclePrompt = useCallback(() => {
    const next = nextPromptId(
      prompts.map((p) => p.id),
      chosenPrompt?.id,
    );
    if (next !== undefined) setChosenPromptId(next);
  }, [prompts, chosenPrompt]);

  const setShowDiff = useCallback(
    (value: boolean) => {
      if (chosenPrompt) promptList.updatePrompt({ id: chosenPrompt.id, changes: { showDiff: value } });
      else setOwnShowDiff(value);
    },
    [chosenPrompt, promptList],
  );

  const resultShown =
    manualRunStarted || pending !== undefined || generation.loading || !!generation.result || !!generation.error;
  // An automatic run waiting for the prompt list is already under way for the user.
  const status = pending !== undefined && !generation.loading ? 'Running…' : statusLabel(generation);

  return {
    open,
    openSerial,
    listFailed: promptList.isError,
    screen: !open ? ('none' as const) : resultShown ? ('result' as const) : ('input' as const),
    prompts,
    chosenPrompt,
    choosePrompt: setChosenPromptId,
    choosePosition,
    cyclePrompt,
    chosenModel,
    chooseModel: (entry: ModelEntry | undefined) => entry && setChosenModel(entry),
    manualInput,
    setManualInput,
    notice,
    lastInput,
    comparisonWanted,
    setShowDiff,
    generation,
    status,
    send,
    regenerate,
    copyAndClose: () => handOver(false),
    pasteAndClose: () => handOver(true),
    dismiss,
    resetAndHide,
  };
}

export type PromptWindow = ReturnType<typeof usePromptWindow>;
