import { useQuery } from '@tanstack/react-query';
import { invoke } from '@/shared/bridge';
import { permissionKeys } from '@/shared/query-keys';
import { ACCESSIBILITY_POLL_MS } from '../timing';

/**
 * Whether this program may synthesise keystrokes (on X11: the display offers
 * the XTEST extension). Re-read every second while a screen using it is shown,
 * so a permission granted elsewhere shows up without a click.
 */
export function useAccessibilityPermission() {
  const query = useQuery({
    queryKey: permissionKeys.accessibility(),
    queryFn: () => invoke('permissions.check_accessibility'),
    refetchInterval: ACCESSIBILITY_POLL_MS,
  });
  return { granted: query.data, isLoading: query.isLoading };
}

export function requestAccessibilityPermission(): void {
  invoke('permissions.request_accessibility').catch((error: unknown) =>
    console.error('Failed to request accessibility permission:', error),
  );
}
