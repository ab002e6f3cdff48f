import { describe, expect, it } from 'vitest';
import { addTerminalClass } from './terminals-card';

describe('adding a terminal window class', () => {
  it.each([
    [[], 'Termite', ['Termite']],
    [['Termite'], '  Cool-Retro-Term ', ['Termite', 'Cool-Retro-Term']],
    // The core compares classes without case: a second spelling adds nothing.
    [['Termite'], 'termite', null],
    [['Termite'], '   ', null],
  ])('%j + %j gives %j', (classes, entry, expected) => {
    expect(addTerminalClass(classes, entry)).toEqual(expected);
  });
});
