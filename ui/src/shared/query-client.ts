import { QueryClient } from '@tanstack/react-query';

// A failed read is tried again after 1 s, 2 s and 4 s before its error shows.
export const READ_RETRY_COUNT = 3;
export const READ_RETRY_FIRST_DELAY_MS = 1000;

/** Pause before retry number failureCount + 1 (the cache counts from 0). */
export function readRetryDelay(failureCount: number): number {
  return READ_RETRY_FIRST_DELAY_MS * 2 ** failureCount;
}

/**
 * One cache per document. What was read counts as out of date at once, so a
 * screen that comes up, or a window shown again, reads afresh; a failed read
 * is retried a few times before the error is shown, a change never is (it
 * may not be safe to repeat).
 */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 0,
        refetchOnMount: true,
        // Fires when the document becomes visible again, i.e. the window is shown.
        refetchOnWindowFocus: true,
        refetchOnReconnect: false,
        retry: READ_RETRY_COUNT,
        retryDelay: readRetryDelay,
        // Everything is read from the native side of this process, which is
        // there whether or not the machine is online.
        networkMode: 'always',
      },
      mutations: { retry: false, networkMode: 'always' },
    },
  });
}
