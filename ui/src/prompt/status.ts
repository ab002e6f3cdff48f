import type { GenerationState } from './generation/generation';
import type { GenerationStats } from '@/shared/wire/generation';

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

// Made once per locale: building a number format loads the locale's data,
// which costs more than the formatting.
const formats = new Map<string, { tokens: Intl.NumberFormat; seconds: Intl.NumberFormat }>();

function formatsFor(locale: string | undefined) {
  const key = locale ?? '';
  let made = formats.get(key);
  if (!made) {
    made = {
      tokens: new Intl.NumberFormat(locale),
      seconds: new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }),
    };
    formats.set(key, made);
  }
  return made;
}

export function formatStats(stats: GenerationStats, locale?: string): string {
  const { tokens, seconds } = formatsFor(locale);
  return `${tokens.format(stats.tokens.total)} tokens · ${seconds.format(stats.duration / 1000)}s`;
}
