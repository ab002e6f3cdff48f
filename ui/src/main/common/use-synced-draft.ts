import { useState } from 'react';

/**
 * Text the user edits that starts over from a stored value whenever that
 * value changes (a save, a delete, a read finishing).
 */
export function useSyncedDraft<T>(source: T, toDraft: (source: T) => string): [string, (text: string) => void] {
  const [draft, setDraft] = useState(() => toDraft(source));
  const [syncedFrom, setSyncedFrom] = useState(source);
  if (!Object.is(source, syncedFrom)) {
    setSyncedFrom(source);
    setDraft(toDraft(source));
  }
  return [draft, setDraft];
}
