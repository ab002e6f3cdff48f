// The comparison of the input with the answer: both split into words, runs of
// white space, line breaks and single other characters, then the shortest
// edit script between the two token lists (Myers, exact, no limit on the
// edit length or time).
import { diff } from 'fast-myers-diff';

// Letters of the Latin blocks count as word characters beside ASCII ones, so
// "café" and "Straße" stay whole words. The ranges overlap; their union is
// what counts.
const WORD = 'A-Za-z0-9_\\u00C0-\\u00FF\\u00D8-\\u00F6\\u00F8-\\u02C6\\u02C8-\\u02D7\\u02DE-\\u02FF\\u1E00-\\u1EFF';

// In order: a line break (CR LF or LF); a word; a run of other white space
// (a CR not followed by LF counts as white space); one other character (a
// whole code point, so an emoji stays one token).
const TOKEN = new RegExp(`\\r?\\n|[${WORD}]+|(?:[^\\S\\r\\n]|\\r(?!\\n))+|[\\s\\S]`, 'gu');

export function tokenize(text: string): string[] {
  return text.match(TOKEN) ?? [];
}

export type PieceKind = 'same' | 'added' | 'removed';

export interface Piece {
  kind: PieceKind;
  text: string;
  /** How many tokens it spans. */
  count: number;
}

// Equal tokens get equal numbers, so the edit script compares integers
// instead of strings; the two lists share one numbering.
function numbered(a: string[], b: string[]): [Int32Array, Int32Array] {
  const numbers = new Map<string, number>();
  const number = (token: string) => {
    let n = numbers.get(token);
    if (n === undefined) numbers.set(token, (n = numbers.size));
    return n;
  };
  return [Int32Array.from(a, number), Int32Array.from(b, number)];
}

/** The pieces that turn the old text into the new one, in reading order. */
export function wordDiff(oldText: string, newText: string): Piece[] {
  const a = tokenize(oldText);
  const b = tokenize(newText);
  const pieces: Piece[] = [];
  const push = (kind: PieceKind, tokens: string[], from: number, to: number) => {
    if (from < to) pieces.push({ kind, text: tokens.slice(from, to).join(''), count: to - from });
  };
  // Each step removes a[removeFrom, removeTo) and adds b[addFrom, addTo);
  // what lies between two steps is the same on both sides.
  let same = 0;
  for (const [removeFrom, removeTo, addFrom, addTo] of diff(...numbered(a, b))) {
    push('same', a, same, removeFrom);
    push('removed', a, removeFrom, removeTo);
    push('added', b, addFrom, addTo);
    same = removeTo;
  }
  push('same', a, same, a.length);
  return pieces;
}
