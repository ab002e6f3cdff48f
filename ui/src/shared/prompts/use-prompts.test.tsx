import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, waitFor } from '@testing-library/react';
import { FakeBackend, type Json } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';
import { renderWithCache } from '@/testing/render-document';

const load = async () => ({ ...(await import('./use-prompts')), ...(await import('../query-client')) });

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

/** Holds every write of prompts.json until released. */
function holdWrites() {
  let release!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  backend.script('store.compare_and_set', async (args, ctx) => {
    if (args.path === 'prompts.json') await gate;
    return ctx.builtin();
  });
  return release;
}

async function renderPrompts() {
  const { modules } = await openDocument(backend, 'main', load);
  const client = modules.createQueryClient();
  const view = renderWithCache(client, () => modules.usePrompts());
  await waitFor(() => expect(view.result.current.isLoading).toBe(false));
  return { ...view, client };
}

const ids = (list: { id: string }[]) => list.map((p) => p.id);
const reads = () => backend.callsOf('store.get').length;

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
    expect(result.current.getPrompt('c')?.name).toBe('First');
    expect(result.current.isUpdatingPrompt).toBe(true);

    release();
    await act(() => done);
    await waitFor(() => expect(result.current.isUpdatePromptSuccess).toBe(true));
    // The stored list is renumbered; the cache shows the store's version.
    await waitFor(() => expect(result.current.prompts.map((p) => [p.id, p.order])).toEqual([['c', 0], ['a', 1], ['b', 2]]));
    expect(reads()).toBeGreaterThan(readsBefore);
  });

  it.each([
    ['update', (r: Hooks) => r.updatePromptAsync({ id: 'a', changes: { name: 'Renamed' } }), 'isUpdatePromptError'],
    ['delete', (r: Hooks) => r.deletePromptAsync('a'), 'isDeletePromptError'],
  ] as const)('rolls a failed %s back to the list before it', async (_change, change, errorFlag) => {
    const { result } = await renderPrompts();
    backend.saveFailure = 'No space left on device';
    await act(async () => {
      await expect(change(result.current)).rejects.toBe('Failed to save prompts.json: No space left on device');
    });
    await waitFor(() => expect(result.current[errorFlag]).toBe(true));
    expect(result.current.prompts.map((p) => [p.id, p.name])).toEqual([
      ['a', 'A'],
      ['b', 'B'],
      ['c', 'C'],
    ]);
  });

  it('removes a deleted prompt at once', async () => {
    const { result } = await renderPrompts();
    const release = holdWrites();
    act(() => result.current.deletePrompt('b'));
    await waitFor(() => expect(ids(result.current.prompts)).toEqual(['a', 'c']));
    release();
    await waitFor(() => expect(result.current.isDeletePromptSuccess).toBe(true));
    expect(ids(result.current.prompts)).toEqual(['a', 'c']);
  });

  it('shows a created prompt only once the store answers, sorted into place', async () => {
    const { result } = await renderPrompts();
    const release = holdWrites();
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
    await waitFor(() => expect(result.current.isCreatingPrompt).toBe(true));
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

type Hooks = ReturnType<Awaited<ReturnType<typeof load>>['usePrompts']>;
