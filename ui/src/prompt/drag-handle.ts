import type { MouseEvent } from 'react';
import { invoke } from '@/shared/bridge';

/**
 * Moves the window when its background is dragged: only a press on the
 * element itself, not on a field or button inside it.
 */
export function dragWindowFromBackground(event: MouseEvent<HTMLElement>): void {
  if (event.button !== 0 || event.target !== event.currentTarget) return;
  invoke('window.start_dragging').catch((reason) => console.error('Failed to move the window:', reason));
}
