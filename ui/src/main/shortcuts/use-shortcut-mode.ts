import { useQuery } from '@tanstack/react-query';
import { invoke } from '@/shared/bridge';
import { shortcutModeKeys } from '@/shared/query-keys';
import { shortcutModeFrom, type ShortcutMode } from './desktop-binding';

/** How keys reach the program in this session; fixed while it runs. */
export function useShortcutMode(): ShortcutMode | undefined {
  const query = useQuery({
    queryKey: shortcutModeKeys.current(),
    queryFn: async () => shortcutModeFrom(await invoke('shortcut_mode_command')),
    staleTime: Infinity,
  });
  return query.data;
}
