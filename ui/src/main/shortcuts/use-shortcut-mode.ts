import { useMutation, useQuery } from '@tanstack/react-query';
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

/** What the desktop's own shortcuts get: the key, the prompt it opens (none: the universal shortcut) and its name there. */
export interface DesktopShortcut {
  shortcut: string;
  promptId?: string;
  label?: string;
}

/** Adds a key to the desktop's own custom shortcuts (where `canAdd`); the core makes the command it runs. */
export function useAddDesktopShortcut() {
  return useMutation({
    mutationFn: ({ shortcut, promptId, label }: DesktopShortcut) =>
      invoke('add_desktop_shortcut_command', { shortcut, promptId: promptId ?? null, label: label ?? null }),
  });
}
