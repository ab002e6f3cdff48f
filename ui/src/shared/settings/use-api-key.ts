import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { apiKeyKeys, mutationKeys } from '../query-keys';
import { useSharedMutationState } from './shared-mutation';
import { deleteApiKey, getApiKey, saveApiKey } from './api-key';

export function useApiKey(provider: string) {
  const client = useQueryClient();
  const key = apiKeyKeys.provider(provider);
  const query = useQuery({ queryKey: key, queryFn: () => getApiKey(provider) });
  const save = useMutation({
    mutationKey: mutationKeys.apiKeySave(provider),
    scope: { id: `keyring:${provider}` },
    mutationFn: (apiKey: string) => saveApiKey(provider, apiKey),
    onSuccess: (_none, apiKey) => client.setQueryData(key, apiKey),
  });
  const remove = useMutation({
    mutationKey: mutationKeys.apiKeyDelete(provider),
    scope: { id: `keyring:${provider}` },
    mutationFn: () => deleteApiKey(provider),
    onSuccess: () => client.setQueryData(key, null),
  });
  const saving = useSharedMutationState(mutationKeys.apiKeySave(provider));
  const deleting = useSharedMutationState(mutationKeys.apiKeyDelete(provider));
  return {
    apiKey: query.data ?? null,
    isLoading: query.isLoading,
    /** The read failed (after retries): the key is unknown, not absent. */
    isError: query.isError,
    error: query.error,
    refetch: query.refetch,
    saveApiKey: save.mutateAsync,
    isSavingApiKey: saving.isPending,
    deleteApiKey: remove.mutateAsync,
    isDeletingApiKey: deleting.isPending,
  };
}
