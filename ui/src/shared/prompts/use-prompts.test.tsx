import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, waitFor } from '@testing-library/react';
import { FakeBackend, type Json } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';
import { renderWithCache } from '@/testing/render-document';

const load = async () => ({
  ...(await import('./use-prompts')),
  ...(await import('./prompt-store')),
  ...(await import('../query-client')),
});

let backend: FakeBackend;

const record = (id: string, order: number, createdAt: number, extra: Record<string, Json> = {}) => ({
  id,
  name: id.toUpperCase(),
  prompt: 'p',
  order,
  shortcut: null,
  provider: 'openai',
  model: 'gpt-5-nano',
  showDiff: false,
  useSelectedText: true,
  createdAt,
  updatedAt: createdAt,
  ...extra,
});

function gate() {
  let release!: () => void;
  const opened = new Promise<void>((r) => (release = r));
  return { opened, release };
}

/** Holds every write of prompts.json until released. */
function holdWrites() {
  const writes = gate();
  backend.script('store.compare_and_patch', async (args, ctx) => {
    if (args.path === 'prompts.json') await writes.opened;
    return ctx.builtin();
  });
  return writes.release;
}

async function renderPrompts() {
  const { modules } = await openDocument(backend, 'main', load);
  const client = modules.createQueryClient();
  const view = renderWithCache(client, () => ({ ...modules.usePrompts(), ...modules.usePromptChanges() }));
  await waitFor(() => expect(view.result.current.isLoading).toBe(false));
  return { ...view, client, modules };
}

const ids = (list: { id: string }[]) => list.map((p) => p.id);
const names = (list: { id: string; name: string }[]) => list.map((p) => [p.id, p.name]);
const reads = () => backend.callsOf('store.get').length;
const writes = () => backend.callsOf('store.compare_and_patch').filter((c) => c.args.path === 'prompts.json').length;

beforeEach(() => {
  backend = new FakeBackend();
  backend.writeFile('prompts.json', { prompts: [record('a', 0, 100), record('b', 1, 200), record('c', 2, 300)] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('prompt list cache', () => {
  it('shows an update at once, takes the stored record, and reads again', async () => {
    const { result } = await renderPrompts();
    const release = holdWrites();
    const readsBefore = reads();
    let done!: Promise<unknown>;
    act(() => void (done = result.current.updatePromptAsync({ id: 'c', changes: { order: -1, name: 'First' } })));

    await waitFor(() => expect(ids(result.current.prompts)).toEqual(['c', 'a', 'b']));
    expect(result.current.prompts[0]!.name).toBe('First');

    release();
    await act(() => done);
    // The stored list is renumbered; the cache shows the store's version.
    await waitFor(() => expect(result.current.prompts.map((p) => [p.id, p.order])).toEqual([['c', 0], ['a', 1], ['b', 2]]));
    expect(reads()).toBeGreaterThan(readsBefore);
  });

  it.each([
    ['update', (r: Changes) => r.updatePrompt({ id: 'a', changes: { name: 'Renamed' } }), [['a', 'Renamed'], ['b', 'B'], ['c', 'C']]],
    ['delete', (r: Changes) => r.deletePrompt('a'), [['b', 'B'], ['c', 'C']]],
  ] as const)('rolls a failed %s back to the list before it, not waiting for the read after it', async (_change, change, shownAtOnce) => {
    const { result, modules } = await renderPrompts();
    const before = names(result.current.prompts);
    const saving = gate();
    backend.script('store.compare_and_patch', async () => {
      await saving.opened;
      throw 'Failed to save prompts.json: No space left on device';
    });
    act(() => change(result.current));
    await waitFor(() => expect(names(result.current.prompts)).toEqual(shownAtOnce));

    // The read that follows every change is held: only the rollback can bring the list back.
    const reading = gate();
    const read = modules.PromptStore.prototype.getAllPrompts;
    vi.spyOn(modules.PromptStore.prototype, 'getAllPrompts').mockImplementation(async function (this: unknown) {
      await reading.opened;
      return read.call(this);
    });
    saving.release();
    await waitFor(() => expect(names(result.current.prompts)).toEqual(before));
    reading.release();
  });

  it('removes a deleted prompt at once', async () => {
    const { result, client } = await renderPrompts();
    const release = holdWrites();
    act(() => result.current.deletePrompt('b'));
    await waitFor(() => expect(ids(result.current.prompts)).toEqual(['a', 'c']));
    release();
    // Stored, and read again after: the list stays without it.
    await waitFor(() => expect(client.isMutating()).toBe(0));
    expect(ids((backend.readFile('prompts.json') as { prompts: { id: string }[] }).prompts)).toEqual(['a', 'c']);
    expect(ids(result.current.prompts)).toEqual(['a', 'c']);
  });

  it('shows a created prompt only once the store answers, sorted into place', async () => {
    const { result } = await renderPrompts();
    const release = holdWrites();
    const writesBefore = writes();
    let created!: Promise<{ id: string }>;
    act(() => {
      created = result.current.createPromptAsync({
        name: 'New',
        prompt: 'x',
        shortcut: null,
        provider: 'openai',
        model: 'gpt-5',
        showDiff: false,
        useSelectedText: true,
        order: 0,
      });
    });
    await waitFor(() => expect(writes()).toBeGreaterThan(writesBefore));
    expect(ids(result.current.prompts)).toEqual(['a', 'b', 'c']);
    release();
    const { id } = await act(() => created);
    // Order 0 ties with "a", which is older and so stays first.
    await waitFor(() => expect(ids(result.current.prompts)).toEqual(['a', id, 'b', 'c']));
  });

  it('applies a reorder when the store answers, not before', async () => {
    const { result } = await renderPrompts();
    const release = holdWrites();
    act(() => result.current.reorderPrompts(['c', 'b', 'a']));
    await waitFor(() => expect(result.current.isReorderingPrompts).toBe(true));
    expect(ids(result.current.prompts)).toEqual(['a', 'b', 'c']);
    release();
    await waitFor(() => expect(ids(result.current.prompts)).toEqual(['c', 'b', 'a']));
  });

  it('keeps equal orders sorted by creation time', async () => {
    const { sortPrompts } = await import('./prompt-store');
    const list = [record('late', 0, 900), record('early', 0, 100), record('next', 1, 50)] as never[];
    expect(ids(sortPrompts(list))).toEqual(['early', 'late', 'next']);
  });
});

type Changes = ReturnType<Awaited<ReturnType<typeof load>>['usePromptChanges']>;
