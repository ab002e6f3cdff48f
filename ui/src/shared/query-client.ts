import { QueryClient } from '@tanstack/react-query';

// Pauses between the retries of a failed read: 1 s, 2 s, 4 s.
export const READ_RETRY_COUNT = 3;
export const READ_RETRY_FIRST_DELAY_MS = 1000;

export function readRetryDelay(failureCount: number): number {
  return READ_RETRY_FIRST_DELAY_MS * 2 ** Math.max(0, failureCount - 1);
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
        refetchOnWindowFocus: true,
        refetchOnReconnect: false,
        retry: READ_RETRY_COUNT,
        retryDelay: readRetryDelay,
      },
      mutations: { retry: false },
    },
  });
}
