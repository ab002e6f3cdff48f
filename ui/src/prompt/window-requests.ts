// What the core asks of the prompt window: open requests (the one that came
// before this document was ready, and every later one) and the close request.
import { useEffect, useEffectEvent } from 'react';
import { invoke, listen } from '@/shared/bridge';
import type { OpenRequest } from './prompt-window-state';

export const CLOSE_REQUESTED = 'quillo://close-requested';

// The core empties its slot when asked, so the answer is taken once per
// document and kept for whichever mount handles it (development mounts twice).
let pendingTaken: Promise<unknown> | undefined;

function isOpenRequest(value: unknown): value is Partial<OpenRequest> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function useOpenRequests(onRequest: (request: Partial<OpenRequest>) => void): void {
  const onOpenRequest = useEffectEvent(onRequest);
  useEffect(() => {
    let stopped = false;
    pendingTaken ??= invoke('take_pending_prompt');
    pendingTaken.then(
      (answer) => {
        console.log('Took pending prompt', answer);
        if (!stopped && isOpenRequest(answer)) onOpenRequest(answer);
      },
      (reason) => console.error('Failed to take pending prompt:', reason),
    );
    const unlisten = listen<unknown>('open_prompt', (event) => {
      console.log('Received open_prompt event', event);
      if (isOpenRequest(event.payload)) onOpenRequest(event.payload);
      // The core also keeps the request for a document that was not ready
      // for the event. This one was, so the request is taken here: a reload
      // of this page (a crashed web process) must not run it a second time.
      invoke('take_pending_prompt').catch((reason) => console.error('Failed to take pending prompt:', reason));
    });
    return () => {
      stopped = true;
      void unlisten.then((stop) => stop());
    };
  }, []);
}

/** The window's close button asks instead of closing: the document is never destroyed. */
export function useCloseRequest(onClose: () => void): void {
  const onCloseRequested = useEffectEvent(onClose);
  useEffect(() => {
    invoke('window.intercept_close', { enabled: true }).catch((reason) =>
      console.error('Failed to intercept the close request:', reason),
    );
    const unlisten = listen(CLOSE_REQUESTED, () => onCloseRequested());
    return () => void unlisten.then((stop) => stop());
  }, []);
}
