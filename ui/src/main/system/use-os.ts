import { useQuery } from '@tanstack/react-query';
import { invoke } from '@/shared/bridge';

/** The operating system's type ("linux" here); never changes while the document lives. */
export function useOsType() {
  const query = useQuery({
    queryKey: ['os', 'type'],
    queryFn: () => invoke('os.type'),
    staleTime: Infinity,
    gcTime: Infinity,
  });
  return query.data;
}

export const isMacOs = (osType: string | undefined): boolean => osType === 'macos' || osType === 'darwin';
