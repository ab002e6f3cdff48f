import { describe, expect, it } from 'vitest';
import { tokenize, wordDiff, type Piece } from './word-diff';

const cp = (code: number) => String.fromCodePoint(code);

describe('tokenize', () => {
  it.each([
    ['ASCII words, digits and underscore', 'snake_case x2 A9', ['snake_case', ' ', 'x2', ' ', 'A9']],
    ['punctuation is one token per character', 'a,b!?', ['a', ',', 'b', '!', '?']],
    ['LF and CR LF are line breaks; blanks and tabs one run', 'a \t\nb\r\n\r\nc', ['a', ' \t', '\n', 'b', '\r\n', '\r\n', 'c']],
    ['a blank before CR LF stays apart from the break', 'a \r\nb', ['a', ' ', '\r\n', 'b']],
    ['a lone CR is white space', 'a\r b', ['a', '\r ', 'b']],
    ['Latin letters join words', 'Straße café Ærø', ['Straße', ' ', 'café', ' ', 'Ærø']],
    ['an emoji is one token, not two halves', 'ok👍!', ['ok', '👍', '!']],
    ['letters outside the Latin ranges are single tokens', 'да', ['д', 'а']],
    ['empty text has no tokens', '', []],
  ])('%s', (_case, text, tokens) => {
    expect(tokenize(text)).toEqual(tokens);
  });

  // Each edge of the listed ranges: inside joins "a" into one word, outside splits it off.
  it.each([
    ['00BF', false],
    ['00C0', true],
    ['00D7', true], // × lies inside U+00C0..U+00FF, which the union keeps whole
    ['00F7', true],
    ['00FF', true],
    ['0100', true],
    ['02C6', true],
    ['02C7', false],
    ['02C8', true],
    ['02D7', true],
    ['02D8', false],
    ['02DD', false],
    ['02DE', true],
    ['02FF', true],
    ['0300', false],
    ['1DFF', false],
    ['1E00', true],
    ['1EFF', true],
    ['1F00', false],
  ])('U+%s is a word character: %s', (hex, inWord) => {
    const c = cp(parseInt(hex, 16));
    expect(tokenize(`a${c}`)).toEqual(inWord ? [`a${c}`] : ['a', c]);
  });
});

/** Length of the longest common subsequence, by dynamic programming. */
function lcs(a: string[], b: string[]): number {
  let row = new Array<number>(b.length + 1).fill(0);
  for (const x of a) {
    const next = [0];
    for (let j = 0; j < b.length; j++) next.push(x === b[j] ? row[j]! + 1 : Math.max(row[j + 1]!, next[j]!));
    row = next;
  }
  return row[b.length]!;
}

const edits = (pieces: Piece[]) => pieces.filter((p) => p.kind !== 'same').reduce((n, p) => n + p.count, 0);

const side = (pieces: Piece[], drop: Piece['kind']) =>
  pieces
    .filter((p) => p.kind !== drop)
    .map((p) => p.text)
    .join('');

describe('wordDiff', () => {
  it.each([
    // old, new, the pieces (hand-checked: no shorter script exists)
    ['Their going home', "They're going home", [['removed', 'Their'], ['added', "They're"], ['same', ' going home']]],
    ['a b c', 'a c', [['same', 'a '], ['removed', 'b '], ['same', 'c']]],
    ['Hello world', 'hello world', [['removed', 'Hello'], ['added', 'hello'], ['same', ' world']]],
    ['x\ny', 'x\r\ny', [['same', 'x'], ['removed', '\n'], ['added', '\r\n'], ['same', 'y']]],
    ['same', 'same', [['same', 'same']]],
    ['', 'new text', [['added', 'new text']]],
  ])('%j → %j', (oldText, newText, pieces) => {
    expect(wordDiff(oldText, newText).map((p) => [p.kind, p.text])).toEqual(pieces);
  });

  it('is a shortest edit script over the tokens (checked against the longest common subsequence)', () => {
    // A small fixed generator: words from a short vocabulary, so lines share much.
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
    const vocabulary = ['the', 'cat', 'sat', 'on', 'mat', ',', ' ', '\n', 'a', 'dog'];
    const text = (n: number) => Array.from({ length: n }, () => vocabulary[next() % vocabulary.length]).join('');
    // Short texts, then long ones: the script is built from halves found in
    // the middle, and only long inputs split more than once.
    for (let round = 0; round < 50; round++) {
      const longest = round < 40 ? 30 : 600;
      const oldText = text(5 + (next() % longest));
      const newText = text(5 + (next() % longest));
      const pieces = wordDiff(oldText, newText);
      const a = tokenize(oldText);
      const b = tokenize(newText);
      expect(side(pieces, 'added')).toBe(oldText);
      expect(side(pieces, 'removed')).toBe(newText);
      expect(edits(pieces), `${JSON.stringify(oldText)} → ${JSON.stringify(newText)}`).toBe(a.length + b.length - 2 * lcs(a, b));
    }
  });
});
