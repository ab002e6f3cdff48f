import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { apiKeyKeys } from '../query-keys';
import { deleteApiKey, getApiKey, saveApiKey } from './api-key';

export function useApiKey(provider: string) {
  const client = useQueryClient();
  const key = apiKeyKeys.provider(provider);
  const query = useQuery({ queryKey: key, queryFn: () => getApiKey(provider) });
  const save = useMutation({
    mutationFn: (apiKey: string) => saveApiKey(provider, apiKey),
    onSuccess: (_none, apiKey) => client.setQueryData(key, apiKey),
  });
  const remove = useMutation({
    mutationFn: () => deleteApiKey(provider),
    onSuccess: () => client.setQueryData(key, null),
  });
  return {
    apiKey: query.data ?? null,
    isLoading: query.isLoading,
    error: query.error,
    saveApiKey: save.mutateAsync,
    isSavingApiKey: save.isPending,
    deleteApiKey: remove.mutateAsync,
    isDeletingApiKey: remove.isPending,
  };
}
