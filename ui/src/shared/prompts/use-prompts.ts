import { useCallback } from 'react';
import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { promptKeys } from '../query-keys';
import { PromptStore, sortPrompts } from './prompt-store';
import type { Prompt, PromptChanges, PromptInput } from './prompt-types';

const store = () => PromptStore.getInstance();

async function readPrompts(): Promise<Prompt[]> {
  return sortPrompts(await store().getAllPrompts());
}

function setPrompts(client: QueryClient, update: (list: Prompt[]) => Prompt[]): void {
  client.setQueryData<Prompt[]>(promptKeys.all(), (list) => sortPrompts(update(list ?? [])));
}

interface Snapshot {
  previous: Prompt[] | undefined;
}

/**
 * The prompt list as screens see it: sorted, with updates and deletions shown
 * at once and rolled back if the store fails, creations and reorders shown
 * when the store answers, and a fresh read after every change.
 */
export function usePrompts() {
  const client = useQueryClient();
  const query = useQuery({ queryKey: promptKeys.all(), queryFn: readPrompts });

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

  const prompts = query.data;
  const getPrompt = useCallback((id: string) => prompts?.find((p) => p.id === id), [prompts]);

  return {
    prompts: prompts ?? [],
    isLoading: query.isLoading,
    isError: query.isError,
    error: query.error,
    refetch: query.refetch,
    getPrompt,

    createPrompt: create.mutate,
    createPromptAsync: create.mutateAsync,
    isCreatingPrompt: create.isPending,
    isCreatePromptError: create.isError,
    createPromptError: create.error,
    isCreatePromptSuccess: create.isSuccess,

    updatePrompt: update.mutate,
    updatePromptAsync: update.mutateAsync,
    isUpdatingPrompt: update.isPending,
    isUpdatePromptError: update.isError,
    updatePromptError: update.error,
    isUpdatePromptSuccess: update.isSuccess,

    deletePrompt: remove.mutate,
    deletePromptAsync: remove.mutateAsync,
    isDeletingPrompt: remove.isPending,
    isDeletePromptError: remove.isError,
    deletePromptError: remove.error,
    isDeletePromptSuccess: remove.isSuccess,

    reorderPrompts: reorder.mutate,
    reorderPromptsAsync: reorder.mutateAsync,
    isReorderingPrompts: reorder.isPending,
    isReorderPromptsError: reorder.isError,
    reorderPromptsError: reorder.error,
    isReorderPromptsSuccess: reorder.isSuccess,
  };
}
