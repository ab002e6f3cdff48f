import { describe, expect, it } from 'vitest';
import { inputKeyAction, nextPromptId, resultKeyAction, type KeyPress } from './keyboard';

const press = (key: string, extra: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code: /^[0-9]$/.test(key) ? `Digit${key}` : '',
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...extra,
});

describe('input screen keys', () => {
  it.each([
    ['Escape', press('Escape'), { type: 'close' }],
    ['Control+Enter', press('Enter', { ctrlKey: true }), { type: 'send' }],
    ['Command+Enter', press('Enter', { metaKey: true }), { type: 'send' }],
    ['Enter alone (a new line in the field)', press('Enter'), undefined],
    ['Shift+Tab', press('Tab', { shiftKey: true }), { type: 'cycle' }],
    ['Shift+Tab as WebKitGTK names it ("Unidentified", code Tab)', press('Unidentified', { code: 'Tab', shiftKey: true }), { type: 'cycle' }],
    ['an unnamed key that is not Tab', press('Unidentified', { code: 'Lang1', shiftKey: true }), undefined],
    ['Tab alone', press('Tab'), undefined],
    ['Control+0', press('0', { ctrlKey: true }), { type: 'choose', position: 0 }],
    ['Control+5', press('5', { ctrlKey: true }), { type: 'choose', position: 5 }],
    ['Command+9', press('9', { metaKey: true }), { type: 'choose', position: 9 }],
    ['Control+1 on AZERTY (key "&", physical Digit1)', press('&', { code: 'Digit1', ctrlKey: true }), { type: 'choose', position: 1 }],
    ['Control+Shift+7 is the model picker’s, not the seventh prompt', press('&', { code: 'Digit7', ctrlKey: true, shiftKey: true }), undefined],
    ['Control+Alt+1', press('1', { ctrlKey: true, altKey: true }), undefined],
    ['1 alone', press('1'), undefined],
  ])('%s', (_name, key, action) => {
    expect(inputKeyAction(key)).toEqual(action);
  });
});

describe('result screen keys', () => {
  const text = { hasText: true, inTextField: false };
  const empty = { hasText: false, inTextField: false };
  it.each([
    ['Escape', press('Escape'), empty, { type: 'close' }],
    ['Control+Enter regenerates, text or not', press('Enter', { ctrlKey: true }), empty, { type: 'regenerate' }],
    ['r with text', press('r'), text, { type: 'regenerate' }],
    ['R with text', press('R', { shiftKey: true }), text, { type: 'regenerate' }],
    ['r without text', press('r'), empty, undefined],
    ['r typed in a text field', press('r'), { hasText: true, inTextField: true }, undefined],
    ['Control+R (the engine’s reload)', press('r', { ctrlKey: true }), text, undefined],
    ['Enter with text copies', press('Enter'), text, { type: 'copy' }],
    ['Shift+Enter with text pastes', press('Enter', { shiftKey: true }), text, { type: 'paste' }],
    ['Enter without text', press('Enter'), empty, undefined],
    ['an unnamed R key with text (code KeyR)', press('Unidentified', { code: 'KeyR' }), text, { type: 'regenerate' }],
    ['Shift+Enter without text', press('Enter', { shiftKey: true }), empty, undefined],
  ])('%s', (_name, key, screen, action) => {
    expect(resultKeyAction(key, screen)).toEqual(action);
  });
});

describe('Shift+Tab order', () => {
  it.each([
    [['a', 'b', 'c'], 'c', 'a'],
    [['a', 'b', 'c'], 'a', 'b'],
    [['a', 'b', 'c'], undefined, 'a'],
    [[], undefined, undefined],
  ])('%j after %s is %s', (ids, chosen, next) => {
    expect(nextPromptId(ids, chosen)).toBe(next);
  });
});
