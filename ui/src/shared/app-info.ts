import { useQuery } from '@tanstack/react-query';
import { invoke } from './bridge';
import { appInfoKeys } from './query-keys';

export function getAppVersion(): Promise<string> {
  return invoke('app.version');
}

/** The version never changes while the document lives: read once, kept. */
export function useAppVersion() {
  return useQuery({
    queryKey: appInfoKeys.version(),
    queryFn: getAppVersion,
    staleTime: Infinity,
    gcTime: Infinity,
  });
}
