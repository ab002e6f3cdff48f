import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { globalShortcutKeys, mutationKeys } from '../query-keys';
import { useSharedMutationState } from './shared-mutation';
import { GlobalShortcutStore } from './global-shortcut-store';

export function useGlobalShortcut() {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: globalShortcutKeys.current(),
    queryFn: () => GlobalShortcutStore.getInstance().getShortcut(),
  });
  const update = useMutation({
    mutationKey: mutationKeys.globalShortcut(),
    scope: { id: 'global-shortcut.json' },
    mutationFn: (accelerator: string | null) => GlobalShortcutStore.getInstance().setShortcut(accelerator),
    onSuccess: () => client.invalidateQueries({ queryKey: globalShortcutKeys.current() }),
  });
  const shared = useSharedMutationState(mutationKeys.globalShortcut());
  return {
    /** null while unread or when the read failed: check isError before taking it as "none". */
    shortcut: query.data ?? null,
    isLoading: query.isLoading,
    isError: query.isError,
    error: query.error,
    refetch: query.refetch,
    updateShortcut: update.mutateAsync,
    isUpdatingShortcut: shared.isPending,
    isUpdateShortcutError: shared.isError,
    updateShortcutError: shared.error,
  };
}
