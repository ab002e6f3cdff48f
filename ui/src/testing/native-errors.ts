// The native program's error texts, worded here for the fake native side
// (fake-bridge.ts) so that the page tests see what users see. The native
// command-table dump prints each of them, made from real inputs (the
// dispatcher's own wording, a real store service over real files), and the
// parity test (tools/command-parity.test.ts) checks every function here
// against those texts.
import type { ArgType } from '@/shared/commands';

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

const ARG_TYPE_TEXT: Record<ArgType, string> = {
  string: 'a string',
  boolean: 'a boolean',
  integer: 'an integer',
  number: 'a number',
  object: 'an object',
  array: 'an array',
  any: 'any value',
  channel: 'a message channel',
};

/** The JSON kind of a value, in the dispatcher's words. */
export function jsonTypeName(value: Json): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  if (typeof value === 'number') return Number.isInteger(value) ? 'integer' : 'number';
  return typeof value;
}

// Store names and parser messages may carry any bytes; the store writes
// those outside printable ASCII as \xHH.
function printable(text: string): string {
  let out = '';
  for (const byte of new TextEncoder().encode(text)) {
    out += byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : `\\x${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return out;
}

/** Nesting deeper than this is refused, the outer value counting as one. */
const MAX_JSON_DEPTH = 512;

function depth(value: unknown): number {
  if (typeof value !== 'object' || value === null) return 0;
  const inner = Object.values(value).map(depth);
  return 1 + (inner.length ? Math.max(...inner) : 0);
}

const KIND_TEXT = (value: unknown): string => {
  if (Array.isArray(value)) return 'an array';
  if (value === null) return 'null';
  if (typeof value === 'string') return 'a string';
  if (typeof value === 'boolean') return 'a boolean';
  return 'a number';
};

/**
 * A store file cut short: the one text that is not JSON whose parser
 * complaint the fake words as the native store does.
 */
export const CORRUPT_STORE_TEXT = '{"prompts": [';
const CORRUPT_STORE_COMPLAINT =
  "not valid JSON: parse error at line 1, column 14: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal";

/** Why the native store refuses to load this file text; undefined when it loads. */
export function storeFileProblem(text: string): string | undefined {
  if (/^[ \t\r\n]*$/.test(text)) return 'the file is empty';
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    if (text === CORRUPT_STORE_TEXT) return CORRUPT_STORE_COMPLAINT;
    throw new Error(`The fake words the parser's complaint only for CORRUPT_STORE_TEXT, not for ${JSON.stringify(text)}`);
  }
  if (depth(parsed) > MAX_JSON_DEPTH) return 'nested too deeply';
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    return `the top level is ${KIND_TEXT(parsed)}, not an object`;
  }
  return undefined;
}

/** Why the fake keyring is unreachable unless a test says otherwise. */
export const NO_SECRET_SERVICE = 'The name org.freedesktop.secrets was not provided by any .service files';

/** Every error text, by the name the native dump files it under. */
export const NATIVE_ERRORS = {
  // The bridge, before any command sees a message.
  message_too_large: () => 'Bridge message refused: larger than 1 MiB',
  message_refused: () => 'Bridge message refused: expected {cmd: string, args?: object}',
  // The dispatcher.
  unknown_command: (command: string) => `Unknown command: ${command}`,
  not_permitted: (command: string, window: string) => `Command ${command} is not allowed in window "${window}"`,
  missing_argument: (command: string, arg: string) => `Command ${command} missing required argument ${arg}`,
  arguments_not_object: (command: string) => `Command ${command}: arguments must be an object`,
  wrong_type: (command: string, arg: string, expected: ArgType, got: Json) =>
    `Command ${command}: invalid argument ${arg}: expected ${ARG_TYPE_TEXT[expected]}, got ${jsonTypeName(got)}`,
  // The keyring.
  keyring_unavailable: (reason: string) => `No keyring available: ${reason}`,
  keyring_no_usable_collection: (reason?: string) =>
    `Keyring error: The system keyring is locked or has no default collection${reason ? ` (${reason})` : ''}`,
  // The store service.
  store_not_loaded: (name: string) => `Store not loaded: ${printable(name)}`,
  store_invalid_name: (name: string) =>
    `Invalid store name "${printable(name)}": expected a plain file name of letters, digits, '.', '_' or '-' ending in ".json"`,
  store_load_failed: (name: string, text: string) => `Failed to load ${name}: ${storeFileProblem(text) ?? '(no error)'}`,
  store_save_failed: (name: string, reason: string) => `Failed to save ${name}: ${reason}`,
  store_patch_does_not_fit: (name: string) =>
    `Cannot write to ${name}: the list changes do not fit the stored list (an item out of range or used twice, or a merge into an item that is not an object)`,
  store_bad_expectation: () =>
    'Command store.compare_and_set: invalid argument expected: expected {"revision": integer} or {"exists": boolean, "value": any}',
} satisfies Record<string, (...inputs: never[]) => string>;

export type NativeErrorName = keyof typeof NATIVE_ERRORS;

/** What the fake keyring answers while no Secret Service runs. */
export const KEYRING_UNAVAILABLE = NATIVE_ERRORS.keyring_unavailable(NO_SECRET_SERVICE);
