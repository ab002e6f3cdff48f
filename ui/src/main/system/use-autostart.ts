import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { invoke } from '@/shared/bridge';
import { autostartKeys, mutationKeys } from '@/shared/query-keys';
import { useSharedMutationState } from '@/shared/settings/shared-mutation';

/** Launch at login: whether the autostart entry is on, and switching it. */
export function useAutostart() {
  const client = useQueryClient();
  const query = useQuery({ queryKey: autostartKeys.enabled(), queryFn: () => invoke('autostart.is_enabled') });
  const change = useMutation({
    mutationKey: mutationKeys.autostart(),
    scope: { id: 'autostart' },
    mutationFn: (enabled: boolean) => invoke(enabled ? 'autostart.enable' : 'autostart.disable'),
    onSuccess: () => client.invalidateQueries({ queryKey: autostartKeys.enabled() }),
    onError: (error) => console.error('Failed to change launch at login:', error),
  });
  const shared = useSharedMutationState(mutationKeys.autostart());
  return {
    enabled: query.data ?? false,
    isLoading: query.isLoading,
    setEnabled: change.mutate,
    isChanging: shared.isPending,
  };
}
