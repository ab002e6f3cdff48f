import type { GenerationState } from './generation/generation';
import type { LLMStats } from './generation/llm-types';

export function statusLabel(state: GenerationState): string {
  if (state.streaming) return 'Streaming…';
  if (state.generating) return 'Running…';
  if (state.error) return 'Error';
  if (state.result) return 'Ready to copy';
  return 'Waiting';
}

/** "1,234 tokens · 2.4s" in the user's locale, once the run has ended. */
export function statsLabel(state: GenerationState, locale?: string): string | undefined {
  if (!state.stats || state.streaming || state.generating) return undefined;
  return formatStats(state.stats, locale);
}

export function formatStats(stats: LLMStats, locale?: string): string {
  const tokens = new Intl.NumberFormat(locale).format(stats.tokens.total);
  const seconds = new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(
    stats.duration / 1000,
  );
  return `${tokens} tokens · ${seconds}s`;
}
