import { useQuery } from '@tanstack/react-query';
import { invoke } from '@/shared/bridge';
import { trayHostKeys } from '@/shared/query-keys';

/**
 * Whether the desktop shows tray icons; undefined until known. Read again
 * when the window comes back, so a tray turned on meanwhile is seen.
 */
export function useTrayHost(): boolean | undefined {
  const query = useQuery({ queryKey: trayHostKeys.present(), queryFn: () => invoke('tray_host_command') });
  return query.data;
}
