import { describe, expect, it } from 'vitest';
import { findModel } from '@/shared/models/model-catalogue';
import type { Prompt } from '@/shared/prompts/prompt-types';
import { IDLE, type GenerationState } from './generation/generation';
import {
  INITIAL_STATE,
  promptWindowReducer,
  screenOf,
  statusOf,
  type OpenRequest,
  type PromptWindowAction,
  type PromptWindowState,
} from './prompt-window-state';

const after = (actions: PromptWindowAction[], from: PromptWindowState = INITIAL_STATE) =>
  actions.reduce(promptWindowReducer, from);

const prompt = (id: string, model = 'gpt-5-mini'): Prompt => ({
  id,
  name: id,
  prompt: `Instruction ${id}`,
  order: 0,
  shortcut: null,
  provider: 'openai',
  model,
  showDiff: false,
  useSelectedText: true,
  createdAt: 1,
  updatedAt: 1,
});

const opened = (request: Partial<OpenRequest>, serial = 1): PromptWindowAction => ({ type: 'opened', request, serial });
const seen = (prompts: Prompt[], loading = false): PromptWindowAction => ({ type: 'listSeen', prompts, loading });
const model = (name: string) => findModel('openai', name)!;

describe('an open request', () => {
  it.each([
    ['clipboard with a prompt runs at once', { prompt_id: 'b', source: 'clipboard', content: 'text' }, 'b', '', { content: 'text', promptId: 'b' }],
    ['manual with a prompt waits for the user', { prompt_id: 'b', source: 'manual', content: 'typed' }, 'b', 'typed', undefined],
    ['clipboard without a prompt waits for the user', { prompt_id: '', source: 'clipboard', content: 'captured' }, undefined, 'captured', undefined],
    ['an unreadable selection never runs', { prompt_id: 'b', source: 'clipboard', content: 'some', notice: 'unreadable' }, 'b', 'some', undefined],
    ['a source of another kind with a prompt neither runs nor fills the field', { prompt_id: 'b', source: 'tray', content: 'x' }, 'b', '', undefined],
    ['fields of the wrong type count as absent', { prompt_id: 7, content: null } as never, undefined, '', undefined],
  ])('%s', (_case, request: Partial<OpenRequest>, chosenPromptId, manualInput, pending) => {
    const state = after([opened(request)]);
    expect(state).toMatchObject({ open: true, awaitingList: true, chosenPromptId, manualInput, pending });
    expect(state.notice).toBe(request.notice);
  });

  it('starts afresh from the last opening, keeping the chosen model and "Show diff"', () => {
    const used = after([
      opened({ prompt_id: '', source: 'manual', content: 'first' }),
      { type: 'modelChosen', model: model('gpt-4.1') },
      { type: 'ownShowDiffChosen', value: true },
      { type: 'runStarted', text: 'first', source: 'manual' },
    ]);
    const again = after([opened({ prompt_id: 'a', source: 'manual', content: 'second' }, 2)], used);
    expect(again).toMatchObject({
      openSerial: 2,
      manualInput: 'second',
      manualRunStarted: false,
      lastInput: '',
      lastSource: undefined,
      chosenModel: model('gpt-4.1'),
      ownShowDiff: true,
    });
  });

  it('waits for its own list read, not an older one', () => {
    const two = after([opened({}, 1), opened({}, 2)]);
    expect(after([{ type: 'listRead', serial: 1 }], two).awaitingList).toBe(true);
    expect(after([{ type: 'listRead', serial: 2 }], two).awaitingList).toBe(false);
  });
});

describe('hiding', () => {
  it('clears what one opening holds and keeps the rest', () => {
    const used = after([
      opened({ prompt_id: 'a', source: 'clipboard', content: 'text', notice: 'n' }, 3),
      { type: 'listRead', serial: 3 },
      { type: 'modelChosen', model: model('gpt-5') },
      { type: 'runStarted', text: 'typed', source: 'manual' },
    ]);
    expect(after([{ type: 'hidden' }], used)).toEqual({
      ...INITIAL_STATE,
      openSerial: 3,
      chosenModel: model('gpt-5'),
    });
  });
});

describe('the list as the window sees it', () => {
  const a = prompt('a', 'gpt-4.1');
  const b = prompt('b', 'gpt-5-nano');

  // Dropped only once the list is settled: the read may bring a prompt created since.
  it.each([
    ['the list read for the request is in: dropped', true, false, undefined],
    ['the list read for the request is still out: kept', false, false, 'gone'],
    ['the first read is still loading: kept', true, true, 'gone'],
  ])('a chosen prompt missing from the list when %s', (_case, read, loading, chosen) => {
    const actions: PromptWindowAction[] = [opened({ prompt_id: 'gone', source: 'manual', content: '' })];
    if (read) actions.push({ type: 'listRead', serial: 1 });
    expect(after([...actions, seen([a, b], loading)]).chosenPromptId).toBe(chosen);
  });

  it('a newly chosen prompt brings its model; a re-read of the same record leaves the user’s choice', () => {
    let state = after([{ type: 'promptChosen', promptId: 'a' }, seen([a, b])]);
    expect(state.chosenModel).toEqual(model('gpt-4.1'));
    state = after([{ type: 'modelChosen', model: model('gpt-5') }, seen([{ ...a }, b])], state);
    expect(state.chosenModel).toEqual(model('gpt-5'));
    // The record's own model changed: the window follows it.
    state = after([seen([{ ...a, model: 'gpt-5-mini' }, b])], state);
    expect(state.chosenModel).toEqual(model('gpt-5-mini'));
  });

  it.each([
    ['no prompt is chosen', { type: 'promptChosen', promptId: undefined }],
    ['the chosen prompt’s model is not in the catalogue', { type: 'promptChosen', promptId: 'odd' }],
  ] as const)('the model stays as it was when %s', (_case, choice) => {
    const odd = prompt('odd', 'not-a-model');
    const state = after([{ type: 'promptChosen', promptId: 'b' }, seen([a, b, odd]), choice, seen([a, b, odd])]);
    expect(state.chosenModel).toEqual(model('gpt-5-nano'));
  });

  it('changes nothing when the list holds nothing new', () => {
    const state = after([{ type: 'promptChosen', promptId: 'a' }, seen([a, b])]);
    expect(promptWindowReducer(state, seen([a, b]))).toBe(state);
  });
});

const run = (changes: Partial<GenerationState> = {}): GenerationState => ({ ...IDLE, ...changes });

describe('screen and status', () => {
  const open = after([opened({ prompt_id: '', source: 'manual', content: '' })]);
  const pendingRun = after([opened({ prompt_id: 'a', source: 'clipboard', content: 'x' })]);
  const sent = after([{ type: 'runStarted', text: 'x', source: 'manual' }], open);
  const rerun = after([{ type: 'runStarted', text: 'x', source: 'clipboard' }], open);

  it.each([
    ['closed', INITIAL_STATE, run({ result: 'old' }), 'none', 'Ready to copy'],
    ['open, nothing run', open, run(), 'input', 'Waiting'],
    ['an automatic run waiting for the list', pendingRun, run(), 'result', 'Running…'],
    ['sent, with an empty answer', sent, run(), 'result', 'Waiting'],
    ['an automatic run with an empty answer', rerun, run(), 'input', 'Waiting'],
    ['a run streaming', open, run({ loading: true, streaming: true, generating: true }), 'result', 'Streaming…'],
    ['a failed run', open, run({ error: 'API error' }), 'result', 'Error'],
  ])('%s', (_case, state, generation, screen, status) => {
    expect(screenOf(state, generation)).toBe(screen);
    expect(statusOf(state, generation)).toBe(status);
  });
});
