// The shortcut recorder's rules, free of React so they can be checked as
// rows of key events. Keys are named by their physical key code (the same
// under every keyboard layout), shortened the way accelerators spell them.

/** Only the first three modifiers pressed count. */
const MAX_MODIFIERS = 3;

const MODIFIER_CODES = new Set(
  ['Control', 'Alt', 'Shift', 'Meta'].flatMap((m) => [m, `${m}Left`, `${m}Right`]),
);

/**
 * "KeyK" → "K", "Digit7" → "7", "Numpad4" → "Num4", "ArrowUp" → "Up".
 * WebKitGTK calls the Super (logo) keys "OSLeft" and "OSRight" where other
 * engines say "MetaLeft" and "MetaRight": one name for the same keys.
 */
export function keyNameFromCode(code: string): string {
  if (code === 'OSLeft' || code === 'OSRight') return `Meta${code.slice(2)}`;
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (code.startsWith('Numpad')) return `Num${code.slice(6)}`;
  if (code.startsWith('Arrow')) return code.slice(5);
  return code;
}

export const isModifierName = (name: string): boolean => MODIFIER_CODES.has(name);

type AcceleratorModifier = 'CommandOrControl' | 'Alt' | 'Shift' | 'Super';

/**
 * On macOS the Meta key is Command, which is one accelerator modifier with
 * Control; elsewhere it is the Super (logo) key, a modifier of its own.
 */
function acceleratorModifier(name: string, mac: boolean): AcceleratorModifier {
  if (name.startsWith('Alt')) return 'Alt';
  if (name.startsWith('Shift')) return 'Shift';
  if (name.startsWith('Meta') && !mac) return 'Super';
  return 'CommandOrControl';
}

export interface RecorderKeys {
  /** Keys down now, in the order they went down. */
  held: string[];
  /** What the field shows and what a commit turns into an accelerator. */
  combination: string[];
}

export const EMPTY_KEYS: RecorderKeys = { held: [], combination: [] };

export function pressKey(keys: RecorderKeys, name: string): RecorderKeys {
  if (keys.held.includes(name)) return keys; // auto-repeat
  const held = [...keys.held, name];
  // A lone modifier waits for the rest of the combination.
  if (isModifierName(name) && keys.held.length === 0) return { ...keys, held };
  const modifiers = held.filter(isModifierName).slice(0, MAX_MODIFIERS);
  const main = held.filter((k) => !isModifierName(k)).slice(0, 1);
  return { held, combination: [...modifiers, ...main] };
}

export function releaseKey(keys: RecorderKeys, name: string): RecorderKeys {
  if (!keys.held.includes(name)) return keys;
  return { ...keys, held: keys.held.filter((k) => k !== name) };
}

export function isComplete(combination: readonly string[]): boolean {
  return combination.some(isModifierName) && combination.some((k) => !isModifierName(k));
}

/** Modifiers in the order pressed, each once, then the main key. */
export function toAccelerator(combination: readonly string[], mac: boolean): string {
  const modifiers: string[] = [];
  for (const name of combination.filter(isModifierName)) {
    const modifier = acceleratorModifier(name, mac);
    if (!modifiers.includes(modifier)) modifiers.push(modifier);
  }
  const main = combination.find((k) => !isModifierName(k));
  return [...modifiers, ...(main ? [main] : [])].join('+');
}

const DISPLAY = {
  mac: { CommandOrControl: '⌘', Alt: '⌥', Shift: '⇧' },
  other: { CommandOrControl: 'Ctrl', Alt: 'Alt', Shift: 'Shift', Super: 'Super' },
} as const;

/** "CommandOrControl+Shift+K" → "Ctrl + Shift + K" (or "⌘ + ⇧ + K" on macOS). */
export function displayAccelerator(accelerator: string | null | undefined, mac: boolean): string {
  if (!accelerator) return '';
  let text = accelerator;
  for (const [name, shown] of Object.entries(mac ? DISPLAY.mac : DISPLAY.other)) {
    text = text.replace(name, shown);
  }
  return text.replaceAll('+', ' + ');
}

/** The field text of a combination still being recorded. */
export function displayCombination(combination: readonly string[], mac: boolean): string {
  return displayAccelerator(toAccelerator(combination, mac), mac);
}

/** "Mac" in the platform string means the macOS names. */
export const isMacPlatform = (): boolean => typeof navigator !== 'undefined' && navigator.platform.includes('Mac');
