// The prompt window's two keyboard tables, as pure functions of one key press.
// "Command or Control" is either modifier, so one table serves both platforms.

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export type InputKeyAction =
  | { type: 'close' }
  | { type: 'send' }
  | { type: 'cycle' }
  | { type: 'choose'; position: number };

export type ResultKeyAction = { type: 'close' } | { type: 'regenerate' } | { type: 'copy' } | { type: 'paste' };

const command = (e: KeyPress) => e.ctrlKey || e.metaKey;

// Keys the engine may leave unnamed, by their physical key. WebKitGTK
// delivers Shift+Tab as GDK's ISO_Left_Tab, which it names "Unidentified"
// while the code still says "Tab".
const KEYS_BY_CODE: Readonly<Record<string, string>> = {
  Tab: 'Tab',
  Enter: 'Enter',
  NumpadEnter: 'Enter',
  Escape: 'Escape',
};

/** The key's name, from its physical key where the engine did not name it. */
export function keyOf(e: Pick<KeyPress, 'key' | 'code'>): string {
  if (e.key !== 'Unidentified' && e.key !== '') return e.key;
  const letter = /^Key([A-Z])$/.exec(e.code);
  if (letter) return letter[1]!.toLowerCase();
  return KEYS_BY_CODE[e.code] ?? e.key;
}

/**
 * The digit of a Command/Control + digit press, by physical key first: on
 * layouts where digits need Shift (AZERTY) the key still says "Digit1".
 * Shift or Alt held make it another combination (Control+Shift+7 is the
 * model picker's).
 */
function commandDigit(e: KeyPress): number | undefined {
  if (!command(e) || e.shiftKey || e.altKey) return undefined;
  const physical = /^(?:Digit|Numpad)([0-9])$/.exec(e.code);
  if (physical) return Number(physical[1]);
  return /^[0-9]$/.test(e.key) ? Number(e.key) : undefined;
}

/** Input screen: the action of a key press, or undefined when the table has no row for it. */
export function inputKeyAction(e: KeyPress): InputKeyAction | undefined {
  const key = keyOf(e);
  if (key === 'Escape') return { type: 'close' };
  if (key === 'Enter' && command(e)) return { type: 'send' };
  if (key === 'Tab' && e.shiftKey && !command(e) && !e.altKey) return { type: 'cycle' };
  const digit = commandDigit(e);
  // 0 chooses no prompt; 1 to 9 the prompt at that position.
  if (digit !== undefined) return { type: 'choose', position: digit };
  return undefined;
}

/** Result screen: the action of a key press, given what the screen shows. */
export function resultKeyAction(
  e: KeyPress,
  screen: { hasText: boolean; inTextField: boolean },
): ResultKeyAction | undefined {
  const key = keyOf(e);
  if (key === 'Escape') return { type: 'close' };
  if (key === 'Enter' && command(e)) return { type: 'regenerate' };
  if ((key === 'r' || key === 'R') && !command(e) && screen.hasText && !screen.inTextField) {
    return { type: 'regenerate' };
  }
  if (key === 'Enter' && screen.hasText) return { type: e.shiftKey ? 'paste' : 'copy' };
  return undefined;
}

/** The prompt that Shift+Tab moves to: the next one in list order, wrapping; the first when none is chosen. */
export function nextPromptId(ids: readonly string[], chosen: string | undefined): string | undefined {
  if (ids.length === 0) return undefined;
  const at = chosen === undefined ? -1 : ids.indexOf(chosen);
  return ids[(at + 1) % ids.length];
}
