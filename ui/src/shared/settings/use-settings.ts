import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { mutationKeys, settingsKeys } from '../query-keys';
import { useSharedMutationState } from './shared-mutation';
import { DEFAULT_SETTINGS, SettingsStore, type SettingKey, type Settings } from './settings-store';

export interface SettingChange<K extends SettingKey = SettingKey> {
  key: K;
  value: Settings[K];
}

export function useSettings() {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: settingsKeys.all(),
    queryFn: () => SettingsStore.getInstance().getSettings(),
  });
  const update = useMutation({
    mutationKey: mutationKeys.settings(),
    // Changes of the file run one after the other, whichever card started them.
    scope: { id: 'settings.json' },
    mutationFn: ({ key, value }: SettingChange) => SettingsStore.getInstance().updateSetting(key, value),
    onSuccess: (_none, { key, value }) =>
      client.setQueryData<Settings>(settingsKeys.all(), (old) => ({ ...(old ?? DEFAULT_SETTINGS), [key]: value })),
  });
  const shared = useSharedMutationState(mutationKeys.settings());
  return {
    settings: query.data ?? DEFAULT_SETTINGS,
    isLoading: query.isLoading,
    isError: query.isError,
    error: query.error,
    refetch: query.refetch,
    updateSetting: update.mutate,
    updateSettingAsync: update.mutateAsync,
    isUpdatingSetting: shared.isPending,
    isUpdateSettingError: shared.isError,
    updateSettingError: shared.error,
    isUpdateSettingSuccess: shared.isSuccess,
  };
}
