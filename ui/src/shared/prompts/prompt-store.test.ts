import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBackend, type Json } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';
import { CORRUPT_STORE_TEXT, NATIVE_ERRORS } from '@/testing/native-errors';
import { TRAY_SETTLE_MS } from '../timing';
import type { PromptInput } from './prompt-types';

const LOAD_TIME = 1_700_000_000_000;
const loadStore = () => import('./prompt-store');

let backend: FakeBackend;
let errors: unknown[][];
let warnings: unknown[][];

async function openStore(label = 'main', b = backend) {
  const { modules } = await openDocument(b, label, loadStore);
  return { ...modules, store: modules.PromptStore.getInstance() };
}

const record = (id: string, extra: Record<string, Json> = {}): Record<string, Json> => ({
  id,
  name: `Prompt ${id}`,
  prompt: `Do ${id}`,
  order: 0,
  shortcut: null,
  provider: 'openai',
  model: 'gpt-5-nano',
  showDiff: false,
  useSelectedText: true,
  createdAt: 1000,
  updatedAt: 1000,
  ...extra,
});

const input = (extra: Partial<PromptInput> = {}): PromptInput => ({
  name: 'Fix grammar',
  prompt: 'Fix the grammar.',
  shortcut: '',
  provider: 'openai',
  model: 'gpt-5-mini',
  showDiff: false,
  useSelectedText: true,
  ...extra,
});

const storedPrompts = () => backend.readFile('prompts.json') as { prompts: Record<string, Json>[] } | undefined;
// The commands that change something, in the order they reached the native side.
const changes = () =>
  backend.commandLog((c) => c !== 'store.get' && c !== 'store.load' && c !== 'refresh_all_shortcuts_command');

// The tray follows changes once they pause: the fake clock is moved past it.
const afterTheTraySettles = () => vi.advanceTimersByTimeAsync(TRAY_SETTLE_MS);

// Runs the fake clock while `work` waits on the backend's latency.
async function withTimersRunning<T>(work: Promise<T>): Promise<T> {
  let settled = false;
  work.then(
    () => (settled = true),
    () => (settled = true),
  );
  while (!settled) await vi.advanceTimersByTimeAsync(1);
  return work;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(LOAD_TIME);
  backend = new FakeBackend();
  errors = [];
  warnings = [];
  vi.spyOn(console, 'error').mockImplementation((...args) => void errors.push(args));
  vi.spyOn(console, 'warn').mockImplementation((...args) => void warnings.push(args));
});
afterEach(() => vi.useRealTimers());

describe('reading and repairing prompts.json', () => {
  it('reads an empty list without writing when there is no file', async () => {
    const { store } = await openStore();
    expect(await store.getAllPrompts()).toEqual([]);
    expect(backend.callsOf('store.save')).toHaveLength(0);
    expect(backend.files.has('prompts.json')).toBe(false);
  });

  it.each([[{ a: 1 }], [5], ['text']])('logs a non-array value %j each time it is read and leaves it in the file', async (value) => {
    backend.writeFile('prompts.json', { prompts: value as Json });
    const { store } = await openStore();
    const logged = () => errors.filter(([m]) => m === 'Prompts store contains non-array data, resetting to empty array');
    expect(await store.getAllPrompts()).toEqual([]);
    expect(await store.getAllPrompts()).toEqual([]);
    expect(logged()).toHaveLength(1); // the second read found the same revision
    const { modules: other } = await openDocument(backend, 'prompt', () => import('@/shared/bridge'));
    await other.invoke('store.set', { path: 'prompts.json', key: 'prompts', value: { b: 2 } });
    expect(await store.getAllPrompts()).toEqual([]);
    expect(logged()).toHaveLength(2);
    expect(storedPrompts()!.prompts).toEqual(value);
    expect(backend.storeData('prompts.json')!.prompts).toEqual({ b: 2 });
  });

  it('drops the four kinds of invalid entry with one counted warning, leaving the file as it was', async () => {
    const entries: Json[] = [null, 5, { name: 'no id' }, record('a'), { id: '' }];
    backend.writeFile('prompts.json', { prompts: entries });
    const { store } = await openStore();
    expect((await store.getAllPrompts()).map((p) => p.id)).toEqual(['a']);
    expect(warnings).toEqual([['Filtered out 4 invalid prompts']]);
    expect(storedPrompts()!.prompts).toEqual(entries);
  });

  it('renumbers orders 5, 5, 2 by order then age and writes the result back', async () => {
    backend.writeFile('prompts.json', {
      prompts: [record('newer5', { order: 5, createdAt: 3000 }), record('older5', { order: 5, createdAt: 2000 }), record('two', { order: 2 })],
    });
    const { store } = await openStore();
    const read = await store.getAllPrompts();
    expect(read.map((p) => [p.id, p.order])).toEqual([
      ['two', 0],
      ['older5', 1],
      ['newer5', 2],
    ]);
    expect(storedPrompts()!.prompts).toEqual(read);
  });

  it('completes missing fields, replaces bad timestamps with the load time, keeps extra keys', async () => {
    backend.writeFile('prompts.json', {
      prompts: [{ id: 'a', order: 0, createdAt: 0, updatedAt: -5, color: 'teal', shortcut: null }],
    });
    const { store } = await openStore();
    vi.setSystemTime(LOAD_TIME + 60_000); // the read comes well after the load
    const [prompt] = await store.getAllPrompts();
    expect(prompt).toEqual({
      id: 'a',
      name: 'Untitled Prompt',
      prompt: '',
      order: 0,
      shortcut: null,
      provider: 'openai',
      model: 'gpt-5-nano',
      showDiff: false,
      useSelectedText: true,
      createdAt: LOAD_TIME,
      updatedAt: LOAD_TIME,
      color: 'teal',
    });
    expect(storedPrompts()!.prompts).toEqual([prompt]);
  });

  it('shares one open between concurrent first callers and retries after a failed open', async () => {
    backend.writeFileText('prompts.json', CORRUPT_STORE_TEXT);
    const { store } = await openStore();
    expect(await Promise.all([store.getAllPrompts(), store.getAllPrompts()])).toEqual([[], []]);
    expect(backend.callsOf('store.load')).toHaveLength(1);
    expect(errors[0]).toEqual(['Failed to load prompt store:', NATIVE_ERRORS.store_load_failed('prompts.json', CORRUPT_STORE_TEXT)]);

    backend.writeFile('prompts.json', { prompts: [record('a')] });
    expect((await store.getAllPrompts()).map((p) => p.id)).toEqual(['a']);
    await store.getAllPrompts();
    expect(backend.callsOf('store.load')).toHaveLength(2);
  });
});

describe('changes', () => {
  it.each([
    ['without a shortcut', '', ['store.compare_and_patch', 'update_tray_prompts']],
    // The shortcut is registered before anything is written: a refused one is never stored.
    ['with a shortcut', 'Alt+Shift+G', ['register_prompt_shortcut_command', 'store.compare_and_patch', 'update_tray_prompts']],
  ])('creates a prompt %s, last in the list', async (_case, shortcut, expected) => {
    backend.writeFile('prompts.json', { prompts: [record('a')] });
    const { store } = await openStore();
    await store.getAllPrompts();
    backend.clearCalls();

    const created = await store.createPrompt({ ...input({ shortcut }), id: 'forged', createdAt: 1 } as PromptInput);
    await afterTheTraySettles();
    expect(created).toMatchObject({ name: 'Fix grammar', order: 1, createdAt: LOAD_TIME, updatedAt: LOAD_TIME });
    expect(created.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(changes()).toEqual(expected);
    expect(storedPrompts()!.prompts.map((p) => p.id)).toEqual(['a', created.id]);
    expect(backend.trayPrompts).toEqual([
      { id: 'a', name: 'Prompt a', useSelectedText: true },
      { id: created.id, name: 'Fix grammar', useSelectedText: true },
    ]);
    if (shortcut) {
      expect(backend.callsOf('register_prompt_shortcut_command')[0]!.args).toEqual({
        promptId: created.id,
        shortcut,
        useSelectedText: true,
      });
    }
  });

  it.each([
    ['only showDiff (the prompt window\'s choice)', { showDiff: true }, ['store.compare_and_patch']],
    ['the name', { name: 'Renamed' }, ['store.compare_and_patch', 'update_tray_prompts']],
    // A new registration goes first and replaces the old one in the core in one step.
    [
      'what it captures',
      { useSelectedText: true },
      ['register_prompt_shortcut_command', 'store.compare_and_patch', 'update_tray_prompts'],
    ],
    ['the shortcut', { shortcut: 'Alt+J' }, ['register_prompt_shortcut_command', 'store.compare_and_patch']],
  ])('an update of %s tells the core only what changed, and bumps updatedAt', async (_case, change, told) => {
    backend.writeFile('prompts.json', { prompts: [record('a', { shortcut: 'Alt+K', useSelectedText: false })] });
    const { store } = await openStore();
    await store.getAllPrompts();
    backend.clearCalls();
    vi.setSystemTime(LOAD_TIME + 5000);

    const updated = await store.updatePrompt('a', change);
    await afterTheTraySettles();
    expect(updated).toMatchObject({ ...change, updatedAt: LOAD_TIME + 5000, createdAt: 1000 });
    expect(changes()).toEqual(told);
    expect(backend.promptShortcuts.get('a')?.shortcut ?? 'Alt+K').toBe(updated!.shortcut);
  });

  it('reorders [a, b, c] by b, b, x into [b, a, c], touching only the moved records', async () => {
    backend.writeFile('prompts.json', {
      prompts: [record('a', { order: 0 }), record('b', { order: 1 }), record('c', { order: 2, shortcut: 'Alt+C' })],
    });
    const { store } = await openStore();
    await store.getAllPrompts();
    backend.clearCalls();
    vi.setSystemTime(LOAD_TIME + 9000);

    const result = await store.reorderPrompts(['b', 'b', 'x']);
    await afterTheTraySettles();
    expect(result.map((p) => [p.id, p.order, p.updatedAt])).toEqual([
      ['b', 0, LOAD_TIME + 9000],
      ['a', 1, LOAD_TIME + 9000],
      ['c', 2, 1000],
    ]);
    expect(changes()).toEqual(['store.compare_and_patch', 'update_tray_prompts']);
    expect(storedPrompts()!.prompts).toEqual(result);
  });

  it('deletes the first of three, unregistering its shortcut first, and renumbers the rest', async () => {
    backend.writeFile('prompts.json', {
      prompts: [record('a', { shortcut: 'Alt+A' }), record('b', { order: 1 }), record('c', { order: 2 })],
    });
    const { store } = await openStore();
    await store.getAllPrompts();
    backend.clearCalls();

    expect(await store.deletePrompt('a')).toBe(true);
    await afterTheTraySettles();
    expect(changes()).toEqual(['unregister_prompt_shortcut_command', 'store.compare_and_patch', 'update_tray_prompts']);
    expect(storedPrompts()!.prompts.map((p) => [p.id, p.order])).toEqual([
      ['b', 0],
      ['c', 1],
    ]);
  });

  it('deletes a record another window gave a shortcut after this one read it, and unregisters that shortcut', async () => {
    backend.writeFile('prompts.json', { prompts: [record('a'), record('b', { order: 1 })] });
    const main = await openStore('main');
    const prompt = await openStore('prompt');
    await main.store.getAllPrompts();
    await prompt.store.updatePrompt('b', { shortcut: 'Alt+B' });
    backend.clearCalls();

    expect(await main.store.deletePrompt('b')).toBe(true);
    expect(backend.callsOf('unregister_prompt_shortcut_command').map((c) => c.args)).toEqual([{ promptId: 'b' }]);
    expect(storedPrompts()!.prompts.map((p) => p.id)).toEqual(['a']);
  });

  it('answers null and false for an unknown id without writing or sending anything', async () => {
    backend.writeFile('prompts.json', { prompts: [record('a', { shortcut: 'Alt+A' })] });
    const { store } = await openStore();
    await store.getAllPrompts();
    backend.clearCalls();
    expect(await store.updatePrompt('zzz', { name: 'x' })).toBeNull();
    expect(await store.deletePrompt('zzz')).toBe(false);
    expect(changes()).toEqual([]);
  });

  it('changes close together send the tray the last list once, when they pause', async () => {
    backend.writeFile('prompts.json', { prompts: [record('a', { order: 0 }), record('b', { order: 1 }), record('c', { order: 2 })] });
    const { store } = await openStore();
    await store.getAllPrompts();
    backend.clearCalls();
    await store.reorderPrompts(['b', 'a', 'c']);
    await vi.advanceTimersByTimeAsync(TRAY_SETTLE_MS - 1);
    await store.reorderPrompts(['c', 'b', 'a']);
    await store.deletePrompt('a');
    await vi.advanceTimersByTimeAsync(TRAY_SETTLE_MS - 1);
    expect(backend.callsOf('update_tray_prompts')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.callsOf('update_tray_prompts')).toHaveLength(1);
    expect(backend.trayPrompts).toEqual([expect.objectContaining({ id: 'c' }), expect.objectContaining({ id: 'b' })]);
  });

  it('does not fail a change over a refused unregistration or a failed tray update', async () => {
    backend.writeFile('prompts.json', { prompts: [record('a', { shortcut: 'Alt+A' }), record('b', { order: 1 })] });
    backend.fail('unregister_prompt_shortcut_command', 'not registered');
    backend.fail('update_tray_prompts', 'no tray');
    const { store } = await openStore();
    expect(await store.deletePrompt('a')).toBe(true);
    // The menu follows the change without holding it up.
    await vi.waitFor(() => expect(errors).toHaveLength(2));
    expect(errors).toEqual([
      ['Failed to unregister shortcut:', 'not registered'],
      ['Failed to update tray menu:', 'no tray'],
    ]);
  });
});

describe('failures leave what was already done', () => {
  it('a new prompt whose shortcut the core refuses is saved without it, and the call fails saying why', async () => {
    backend.fail('register_prompt_shortcut_command', 'Shortcut CommandOrControl+Shift+K is already registered');
    const { store, ShortcutRefused } = await openStore();
    const failure = await store.createPrompt(input({ name: 'Taken', shortcut: 'CommandOrControl+Shift+K' })).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ShortcutRefused);
    expect((failure as Error).message).toBe('The shortcut was not saved: Shortcut CommandOrControl+Shift+K is already registered');
    expect(storedPrompts()!.prompts.map((p) => [p.name, p.shortcut])).toEqual([['Taken', '']]);
    await afterTheTraySettles();
    expect(backend.callsOf('update_tray_prompts')).toHaveLength(1);
    expect(errors).toEqual([['Failed to register shortcut for prompt "Taken":', 'Shortcut CommandOrControl+Shift+K is already registered']]);
  });

  it('a changed prompt whose new shortcut the core refuses keeps its old one, and its other changes', async () => {
    backend.writeFile('prompts.json', { prompts: [record('a', { shortcut: 'Alt+A' })] });
    const { store, ShortcutRefused } = await openStore();
    await store.getAllPrompts();
    backend.promptShortcuts.set('a', { shortcut: 'Alt+A', useSelectedText: true });
    backend.fail('register_prompt_shortcut_command', 'Shortcut CommandOrControl+C is the copy keystroke');
    const failure = await store.updatePrompt('a', { shortcut: 'CommandOrControl+C', name: 'Renamed' }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ShortcutRefused);
    expect(storedPrompts()!.prompts.map((p) => [p.name, p.shortcut])).toEqual([['Renamed', 'Alt+A']]);
    // The core keeps the old registration; nothing lets go of it.
    expect(backend.callsOf('unregister_prompt_shortcut_command')).toHaveLength(0);
    expect(backend.promptShortcuts.get('a')).toEqual({ shortcut: 'Alt+A', useSelectedText: true });
    await afterTheTraySettles();
    expect(backend.callsOf('update_tray_prompts')).toHaveLength(1);
  });

  it('a removed shortcut is let go of once the change is saved', async () => {
    backend.writeFile('prompts.json', { prompts: [record('a', { shortcut: 'Alt+A' })] });
    const { store } = await openStore();
    await store.getAllPrompts();
    backend.clearCalls();
    await store.updatePrompt('a', { shortcut: null });
    expect(changes()).toEqual(['store.compare_and_patch', 'unregister_prompt_shortcut_command']);
  });

  it.each([
    ['createPrompt', (s: Store) => s.createPrompt(input()), ['Failed to save prompt store:', 'Failed to create prompt:']],
    ['updatePrompt', (s: Store) => s.updatePrompt('a', { name: 'b' }), ['Failed to save prompt store:', 'Failed to save updated prompt:']],
    ['deletePrompt', (s: Store) => s.deletePrompt('a'), ['Failed to save prompt store:', 'Failed to save after deleting prompt:']],
    ['reorderPrompts', (s: Store) => s.reorderPrompts(['a']), ['Failed to save prompt store:', 'Failed to save reordered prompts:']],
  ])('%s fails on a failed save, keeps the file and the shared copy, sends nothing', async (_op, change, logged) => {
    backend.writeFile('prompts.json', { prompts: [record('a', { order: 0 })] });
    const before = backend.files.get('prompts.json');
    const { store } = await openStore();
    await store.getAllPrompts();
    backend.clearCalls();
    backend.saveFailure = 'No space left on device';
    await expect(change(store)).rejects.toBe('Failed to save prompts.json: No space left on device');
    expect(backend.files.get('prompts.json')).toBe(before);
    // The shared copy every window reads is back to what is on disk.
    expect(backend.storeData('prompts.json')).toEqual(storedPrompts());
    await afterTheTraySettles();
    expect(backend.callsOf('update_tray_prompts')).toHaveLength(0);
    expect(errors.map(([m]) => m)).toEqual(logged);
  });
});

type Store = Awaited<ReturnType<typeof openStore>>['store'];

describe('two documents, one file', () => {
  it("what one window saves is the other's next read", async () => {
    const main = await openStore('main');
    const prompt = await openStore('prompt');
    expect(await prompt.store.getAllPrompts()).toEqual([]);

    const created = await main.store.createPrompt(input());
    expect((await prompt.store.getAllPrompts()).map((p) => p.id)).toEqual([created.id]);

    await prompt.store.updatePrompt(created.id, { showDiff: true });
    expect((await main.store.getPromptById(created.id))?.showDiff).toBe(true);
    expect(prompt.store).not.toBe(main.store);
  });

  // A long library is hundreds of KiB: a change sends it once, and reads of
  // the revision the document already holds carry no list.
  it('a change sends the list once; reads of the revision a document holds carry none', async () => {
    backend.writeFile('prompts.json', { prompts: [record('a'), record('b', { order: 1 })] });
    const main = await openStore('main');
    const prompt = await openStore('prompt');
    await main.store.getAllPrompts();
    backend.clearCalls();

    const created = await main.store.createPrompt(input());
    expect((await main.store.getAllPrompts()).map((p) => p.id)).toEqual(['a', 'b', created.id]);
    const reads = backend.callsOf('store.get');
    expect(reads.length).toBeGreaterThan(0);
    expect(reads.map((c) => (c.reply as { unchanged: boolean }).unchanged)).toEqual(reads.map(() => true));
    // Written as its change: the list kept as it was, and the new record.
    expect(backend.callsOf('store.compare_and_patch').map((c) => c.args.pieces)).toEqual([
      [[0, 2], { value: expect.objectContaining({ id: created.id }) }],
    ]);

    // The other window had not read it: it gets the whole list, then holds it.
    expect((await prompt.store.getAllPrompts()).map((p) => p.id)).toEqual(['a', 'b', created.id]);
    await prompt.store.deletePrompt('a');
    expect((await main.store.getAllPrompts()).map((p) => p.id)).toEqual(['b', created.id]);
  });
});

// Each change reads the whole list and writes it back; with a slow native
// side two changes overlap, and neither may undo the other.
describe('changes made close together all land', () => {
  const three = () => ({ prompts: [record('a', { order: 0 }), record('b', { order: 1 }), record('c', { order: 2 })] });

  it('in one window: an edit and a delete, an edit and a creation', async () => {
    backend.writeFile('prompts.json', three());
    backend.latencyMs = 5;
    const { store } = await openStore();
    await withTimersRunning(Promise.all([store.updatePrompt('a', { name: 'Edited' }), store.deletePrompt('b')]));
    const [created] = await withTimersRunning(
      Promise.all([store.createPrompt(input({ name: 'New' })), store.updatePrompt('c', { name: 'C2' })]),
    );
    expect(storedPrompts()!.prompts.map((p) => [p.id, p.name, p.order])).toEqual([
      ['a', 'Edited', 0],
      ['c', 'C2', 1],
      [created.id, 'New', 2],
    ]);
  });

  it('in two windows: an edit in the main window while the prompt window stores "Show diff"', async () => {
    backend.writeFile('prompts.json', three());
    const main = await openStore('main');
    const prompt = await openStore('prompt');
    await main.store.getAllPrompts();
    backend.latencyMs = 5;
    await withTimersRunning(
      Promise.all([
        main.store.updatePrompt('a', { name: 'Edited', prompt: 'Say it better.' }),
        prompt.store.updatePrompt('a', { showDiff: true }),
        main.store.deletePrompt('c'),
        prompt.store.updatePrompt('b', { showDiff: true }),
      ]),
    );
    expect(storedPrompts()!.prompts.map((p) => [p.id, p.name, p.prompt, p.showDiff])).toEqual([
      ['a', 'Edited', 'Say it better.', true],
      ['b', 'Prompt b', 'Do b', true],
    ]);
    expect(backend.storeData('prompts.json')).toEqual(storedPrompts());
  });

  it('a change that always finds the list changed under it gives up with a clear error', async () => {
    backend.writeFile('prompts.json', three());
    const before = backend.files.get('prompts.json');
    const { store } = await openStore();
    await store.getAllPrompts();
    // Someone else writes between every read and write of ours.
    backend.script('store.compare_and_patch', () => ({ written: false, revision: 0 }));
    await expect(store.updatePrompt('a', { name: 'x' })).rejects.toBe(
      'The prompt list kept changing while this change was saved; please try again.',
    );
    expect(backend.callsOf('store.compare_and_patch')).toHaveLength(8);
    expect(backend.files.get('prompts.json')).toBe(before);
  });
});

describe('listChanges', () => {
  const a = { id: 'a', name: 'A', order: 0 };
  const b = { id: 'b', name: 'B', order: 1 };
  const c = { id: 'c', name: 'C', order: 2 };
  it.each([
    ['a list kept as it was is one run', [a, b, c], [a, b, c], [[0, 3]]],
    ['a record added at the end', [a, b], [a, b, c], [[0, 2], { value: c }]],
    ['the first deleted, the rest renumbered', [a, b, c], [{ ...b, order: 0 }, { ...c, order: 1 }], [
      { from: 1, merge: { order: 0 } },
      { from: 2, merge: { order: 1 } },
    ]],
    ['two records swapped', [a, b, c], [{ ...b, order: 0 }, { ...a, order: 1 }, c], [
      { from: 1, merge: { order: 0 } },
      { from: 0, merge: { order: 1 } },
      [2, 1],
    ]],
    ['a record that lost a field is sent whole', [{ ...a, shortcut: 'Alt+A' }], [a], [{ value: a }]],
    ['a second record of one id is sent whole', [a, b], [a, { ...a, name: 'A2' }], [[0, 1], { value: { ...a, name: 'A2' } }]],
    ['a stored entry that is not a record is never kept', [5, a], [a], [[1, 1]]],
  ])('%s', async (_case, before, after, pieces) => {
    const { listChanges } = await loadStore();
    expect(listChanges(before, after as Record<string, unknown>[])).toEqual(pieces);
  });
});

describe('normalizePromptOrder', () => {
  it.each([
    ['numbers records without an order by position', [{ order: 'x' }, { order: 0 }], [0, 1], true],
    ['keeps an already normal list unchanged', [{ order: 0 }, { order: 1 }], [0, 1], false],
    ['closes gaps', [{ order: 3 }, { order: 7 }], [0, 1], true],
  ])('%s', async (_case, list, orders, changed) => {
    const { normalizePromptOrder } = await loadStore();
    const result = normalizePromptOrder(list as Record<string, unknown>[]);
    expect(result.prompts.map((p) => p.order)).toEqual(orders);
    expect(result.changed).toBe(changed);
  });
});
