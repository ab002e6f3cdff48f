import { useIsMutating, useMutationState, type MutationKey } from '@tanstack/react-query';

/**
 * Pending and last-outcome state of every change under one mutation key, in
 * this whole document: two cards changing the same file see one state, not
 * one each.
 */
export function useSharedMutationState(mutationKey: MutationKey) {
  const pending = useIsMutating({ mutationKey }) > 0;
  const states = useMutationState({ filters: { mutationKey }, select: (m) => m.state });
  const last = states.at(-1);
  return {
    isPending: pending,
    isError: last?.status === 'error',
    error: last?.status === 'error' ? last.error : null,
    isSuccess: last?.status === 'success',
  };
}
