// The prompt window's own state and every way it changes, as one pure
// function. The run itself (streaming, its text, its outcome) is the
// generation runner's; this is what the window adds around it: which request
// is open, what is chosen and typed, and what ran last.
import { MODELS, findModel, type ModelEntry } from '@/shared/models/model-catalogue';
import { PROMPT_DEFAULTS } from '@/shared/prompts/prompt-defaults';
import type { Prompt } from '@/shared/prompts/prompt-types';
import type { GenerationState } from './generation/generation';
import { statusLabel } from './status';

/** The core's open request (the "open_prompt" event and take_pending_prompt). */
export interface OpenRequest {
  prompt_id: string;
  source: string;
  content: string;
  /** Set when the selection could not be read: the input screen shows it instead of a run. */
  notice?: string;
}

export type RunSource = 'clipboard' | 'manual';

/** The automatic run an open request asked for, and the prompt it is for. */
export interface PendingRun {
  content: string;
  promptId: string;
}

export interface PromptWindowState {
  open: boolean;
  /** Numbers open requests, so each one shows a fresh input screen with the focus in its field. */
  openSerial: number;
  /**
   * The list read that the open request asked for has not landed. Until it
   * does, the cached list may predate a prompt created since, so nothing is
   * judged missing.
   */
  awaitingList: boolean;
  notice: string | undefined;
  chosenPromptId: string | undefined;
  chosenModel: ModelEntry;
  /** The chosen prompt (id, provider and model) the model was last taken from. */
  modelTakenFrom: string | undefined;
  /** "Show diff" while no prompt is chosen; a chosen prompt keeps its own. */
  ownShowDiff: boolean;
  manualInput: string;
  pending: PendingRun | undefined;
  /** Sent from the input screen: the result screen stays, even for an empty answer. */
  manualRunStarted: boolean;
  lastInput: string;
  lastSource: RunSource | undefined;
}

export type PromptWindowAction =
  | { type: 'opened'; request: Partial<OpenRequest>; serial: number }
  | { type: 'listRead'; serial: number }
  | { type: 'listSeen'; prompts: readonly Prompt[]; loading: boolean }
  | { type: 'promptChosen'; promptId: string | undefined }
  | { type: 'modelChosen'; model: ModelEntry }
  | { type: 'ownShowDiffChosen'; value: boolean }
  | { type: 'inputChanged'; text: string }
  | { type: 'pendingTaken' }
  | { type: 'runStarted'; text: string; source: RunSource }
  | { type: 'hidden' };

export const INITIAL_STATE: PromptWindowState = {
  open: false,
  openSerial: 0,
  awaitingList: false,
  notice: undefined,
  chosenPromptId: undefined,
  chosenModel: MODELS[0]!,
  modelTakenFrom: undefined,
  ownShowDiff: PROMPT_DEFAULTS.showDiff,
  manualInput: '',
  pending: undefined,
  manualRunStarted: false,
  lastInput: '',
  lastSource: undefined,
};

// What one opening of the window holds; hiding clears it and every open
// request starts from it. The chosen model and "Show diff" outlast openings.
const CLOSED: Pick<
  PromptWindowState,
  'open' | 'notice' | 'chosenPromptId' | 'manualInput' | 'pending' | 'manualRunStarted' | 'lastInput' | 'lastSource'
> = {
  open: false,
  notice: undefined,
  chosenPromptId: undefined,
  manualInput: '',
  pending: undefined,
  manualRunStarted: false,
  lastInput: '',
  lastSource: undefined,
};

const given = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

function opened(state: PromptWindowState, request: Partial<OpenRequest>, serial: number): PromptWindowState {
  const promptId = given(request.prompt_id);
  const content = typeof request.content === 'string' ? request.content : '';
  const notice = given(request.notice);
  // Without the selection there is nothing to run on: the user pastes or types it.
  const runsAtOnce = !notice && request.source === 'clipboard' && promptId !== undefined;
  const typed = notice !== undefined || request.source === 'manual' || promptId === undefined;
  return {
    ...state,
    ...CLOSED,
    open: true,
    openSerial: serial,
    awaitingList: true,
    notice,
    chosenPromptId: promptId,
    pending: runsAtOnce ? { content, promptId } : undefined,
    manualInput: typed ? content : '',
  };
}

const modelKey = (prompt: Prompt | undefined) => prompt && `${prompt.id}\u0000${prompt.provider}\u0000${prompt.model}`;

/**
 * The cached list as the window sees it now. A prompt the settled list no
 * longer holds is no choice; a newly chosen prompt brings its model along
 * (when the catalogue has it), re-reads of the same record do not.
 */
function listSeen(state: PromptWindowState, prompts: readonly Prompt[], loading: boolean): PromptWindowState {
  const chosen = chosenPromptIn(state.chosenPromptId, prompts);
  const settled = !loading && !state.awaitingList;
  let next = state;
  if (state.chosenPromptId !== undefined && settled && !chosen) next = { ...next, chosenPromptId: undefined };
  const key = modelKey(chosen);
  if (key !== state.modelTakenFrom) {
    const entry = chosen && findModel(chosen.provider, chosen.model);
    next = { ...next, modelTakenFrom: key, chosenModel: entry ?? state.chosenModel };
  }
  return next;
}

export function promptWindowReducer(state: PromptWindowState, action: PromptWindowAction): PromptWindowState {
  switch (action.type) {
    case 'opened':
      return opened(state, action.request, action.serial);
    case 'listRead':
      // Only the read of the latest request: an older one may land after it.
      return action.serial === state.openSerial ? { ...state, awaitingList: false } : state;
    case 'listSeen':
      return listSeen(state, action.prompts, action.loading);
    case 'promptChosen':
      return { ...state, chosenPromptId: action.promptId };
    case 'modelChosen':
      return { ...state, chosenModel: action.model };
    case 'ownShowDiffChosen':
      return { ...state, ownShowDiff: action.value };
    case 'inputChanged':
      return { ...state, manualInput: action.text };
    case 'pendingTaken':
      return { ...state, pending: undefined };
    case 'runStarted':
      return {
        ...state,
        lastInput: action.text,
        lastSource: action.source,
        manualRunStarted: state.manualRunStarted || action.source === 'manual',
      };
    case 'hidden':
      return { ...state, ...CLOSED };
  }
}

export function chosenPromptIn(chosenPromptId: string | undefined, prompts: readonly Prompt[]): Prompt | undefined {
  return chosenPromptId === undefined ? undefined : prompts.find((p) => p.id === chosenPromptId);
}

export type Screen = 'none' | 'input' | 'result';

export function screenOf(state: PromptWindowState, run: GenerationState): Screen {
  if (!state.open) return 'none';
  const resultShown = state.manualRunStarted || state.pending !== undefined || run.loading || !!run.result || !!run.error;
  return resultShown ? 'result' : 'input';
}

export function statusOf(state: PromptWindowState, run: GenerationState): string {
  // An automatic run waiting for the prompt list is already under way for the user.
  return state.pending !== undefined && !run.loading ? 'Running…' : statusLabel(run);
}
