// Giving the answer back: to the clipboard, the focus to the window it came
// from, and (when asked) pasted there by the core.
import { useCallback, useRef } from 'react';
import { invoke, rejectionText } from '@/shared/bridge';
import { toast } from '@/shared/ui/toast-area';
import { PASTE_FAILURE_SHOWN_MS } from './timing';

export async function restorePreviousFocus(): Promise<void> {
  try {
    await invoke('restore_previous_focus');
  } catch (reason) {
    console.error('Failed to restore previous focus:', reason);
  }
}

/**
 * Copies `text` (and pastes it when asked), then `finish`es. One hand-over at
 * a time: a second Enter while the first is on its way does nothing. A
 * failed copy keeps the window open with nothing else sent.
 */
export function useHandOver(text: string, finish: () => Promise<void>): (paste: boolean) => Promise<void> {
  const handingOver = useRef(false);
  return useCallback(
    async (paste: boolean) => {
      if (!text || handingOver.current) return;
      handingOver.current = true;
      try {
        try {
          await invoke('clipboard.write_text', { text });
        } catch (reason) {
          console.error('Failed to copy the answer to the clipboard:', reason);
          toast.error('Could not copy the answer to the clipboard.');
          return;
        }
        await restorePreviousFocus();
        if (paste) {
          try {
            await invoke('simulate_paste_command', { text });
          } catch (reason) {
            // The answer is on the clipboard; the core says why it was not
            // pasted (the selection was cleared, the window did not come back).
            console.error('Failed to simulate paste:', reason);
            toast.error(rejectionText(reason) || 'The answer was copied but could not be pasted.');
            await new Promise((resolve) => setTimeout(resolve, PASTE_FAILURE_SHOWN_MS));
          }
        }
        await finish();
      } finally {
        handingOver.current = false;
      }
    },
    [text, finish],
  );
}
