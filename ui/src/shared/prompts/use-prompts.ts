import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { promptKeys } from '../query-keys';
import { PromptStore, sortPrompts } from './prompt-store';
import type { Prompt, PromptChanges, PromptInput } from './prompt-types';

const store = () => PromptStore.getInstance();

// One empty list for every render before the first read, so what depends on
// the list does not change identity while there is none.
const NO_PROMPTS: Prompt[] = [];

async function readPrompts(): Promise<Prompt[]> {
  return sortPrompts(await store().getAllPrompts());
}

function setPrompts(client: QueryClient, update: (list: Prompt[]) => Prompt[]): void {
  client.setQueryData<Prompt[]>(promptKeys.all(), (list) => sortPrompts(update(list ?? [])));
}

interface Snapshot {
  previous: Prompt[] | undefined;
}

/** The prompt list as screens see it: sorted by order, then creation time. */
export function usePrompts() {
  const query = useQuery({ queryKey: promptKeys.all(), queryFn: readPrompts });
  return {
    prompts: query.data ?? NO_PROMPTS,
    isLoading: query.isLoading,
    /** The read failed (after retries); the list is unknown, not empty. */
    isError: query.isError,
    refetch: query.refetch,
  };
}

/**
 * Changes of the prompt list, each reflected in the cached list: updates and
 * deletions at once, rolled back if the store fails; creations and reorders
 * when the store answers (their outcome is the store's to decide). Every
 * change ends with a fresh read.
 */
export function usePromptChanges() {
  const client = useQueryClient();

  const reread = () => client.invalidateQueries({ queryKey: promptKeys.all() });

  // Shown at once: stop reads in flight so they cannot overwrite the
  // optimistic list with what was stored before the change.
  const applyNow = async (update: (list: Prompt[]) => Prompt[]): Promise<Snapshot> => {
    await client.cancelQueries({ queryKey: promptKeys.all() });
    const previous = client.getQueryData<Prompt[]>(promptKeys.all());
    if (previous) setPrompts(client, update);
    return { previous };
  };
  const rollback = (_error: unknown, _vars: unknown, snapshot: Snapshot | undefined) => {
    if (snapshot?.previous) client.setQueryData(promptKeys.all(), snapshot.previous);
  };

  const create = useMutation({
    mutationFn: (input: PromptInput) => store().createPrompt(input),
    onSuccess: (created) => setPrompts(client, (list) => [...list.filter((p) => p.id !== created.id), created]),
    onSettled: reread,
  });

  const update = useMutation({
    mutationFn: ({ id, changes }: { id: string; changes: PromptChanges }) => store().updatePrompt(id, changes),
    onMutate: ({ id, changes }) =>
      applyNow((list) => list.map((p) => (p.id === id ? { ...p, ...changes, id, updatedAt: Date.now() } : p))),
    onError: rollback,
    onSuccess: (stored) => {
      if (stored) setPrompts(client, (list) => list.map((p) => (p.id === stored.id ? stored : p)));
    },
    onSettled: reread,
  });

  const remove = useMutation({
    mutationFn: (id: string) => store().deletePrompt(id),
    onMutate: (id) => applyNow((list) => list.filter((p) => p.id !== id)),
    onError: rollback,
    onSettled: reread,
  });

  const reorder = useMutation({
    mutationFn: (ids: string[]) => store().reorderPrompts(ids),
    onSuccess: (list) => setPrompts(client, () => list),
    onSettled: reread,
  });

  return {
    /** Resolves with the stored prompt; rejects as the store did (ShortcutRefused among others). */
    createPromptAsync: create.mutateAsync,
    updatePromptAsync: update.mutateAsync,
    /** For a change nobody waits on: a failure shows as the rolled-back list. */
    updatePrompt: update.mutate,
    deletePrompt: remove.mutate,
    reorderPrompts: reorder.mutate,
    isReorderingPrompts: reorder.isPending,
  };
}
