import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { globalShortcutKeys } from '../query-keys';
import { GlobalShortcutStore } from './global-shortcut-store';

export function useGlobalShortcut() {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: globalShortcutKeys.current(),
    queryFn: () => GlobalShortcutStore.getInstance().getShortcut(),
  });
  const update = useMutation({
    mutationFn: (accelerator: string | null) => GlobalShortcutStore.getInstance().setShortcut(accelerator),
    onSuccess: () => client.invalidateQueries({ queryKey: globalShortcutKeys.current() }),
  });
  return {
    shortcut: query.data ?? null,
    isLoading: query.isLoading,
    isError: query.isError,
    error: query.error,
    updateShortcut: update.mutateAsync,
    isUpdatingShortcut: update.isPending,
  };
}
