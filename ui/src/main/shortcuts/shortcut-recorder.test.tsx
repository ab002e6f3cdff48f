import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { FakeBackend } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';
import { displayAccelerator } from './accelerator';
import { ShortcutRecorder } from './shortcut-recorder';

// A row: key events by physical code ("+Code" down, "-Code" up, "blur"),
// then what the change callback received (undefined: never called), and the
// platform (Linux unless it says macOS: the Meta key is Command there).
type Row = [string, string[], string | null | undefined, ('mac' | 'linux')?];

const rows: Row[] = [
  ['Control, Shift, K', ['+ControlLeft', '+ShiftLeft', '+KeyK', '-KeyK', '-ShiftLeft', '-ControlLeft'], 'CommandOrControl+Shift+K'],
  ['modifiers keep the order pressed (macOS)', ['+ShiftLeft', '+MetaLeft', '+KeyK'], 'Shift+CommandOrControl+K', 'mac'],
  ['only the first three modifiers; Command and Control are one (macOS)', ['+MetaLeft', '+ControlLeft', '+AltLeft', '+ShiftLeft', '+KeyK'], 'CommandOrControl+Alt+K', 'mac'],
  ['a digit', ['+AltRight', '+Digit1'], 'Alt+1'],
  ['an arrow (macOS)', ['+MetaLeft', '+ArrowUp'], 'CommandOrControl+Up', 'mac'],
  ['Super as WebKitGTK names it (OSLeft) is a modifier', ['+OSLeft', '+KeyK', '-KeyK', '-OSLeft'], 'Super+K'],
  ['the right Super key (OSRight)', ['+OSRight', '+KeyK'], 'Super+K'],
  ['Super as other engines name it (MetaLeft)', ['+MetaLeft', '+KeyK'], 'Super+K'],
  ['MetaRight', ['+ShiftLeft', '+MetaRight', '+F5'], 'Shift+Super+F5'],
  ['Super and Control stay two modifiers', ['+ControlLeft', '+OSLeft', '+AltLeft', '+ShiftLeft', '+KeyK'], 'CommandOrControl+Super+Alt+K'],
  ['Super alone, then focus lost', ['+OSLeft', 'blur'], undefined],
  ['the keypad', ['+ControlRight', '+Numpad4'], 'CommandOrControl+Num4'],
  ['a function key', ['+ShiftLeft', '+F5'], 'Shift+F5'],
  ['Tab, Escape and Enter are keys like others', ['+ControlLeft', '+Tab'], 'CommandOrControl+Tab'],
  ['Escape', ['+ControlLeft', '+Escape'], 'CommandOrControl+Escape'],
  ['only the first main key', ['+ControlLeft', '+KeyA', '+KeyB'], 'CommandOrControl+A'],
  ['a key alone, then focus lost', ['+KeyK', '-KeyK', 'blur'], undefined],
  ['a modifier alone, then focus lost', ['+ControlLeft', 'blur'], undefined],
  ['a complete combination, focus lost before the timer', ['+ControlLeft', '+KeyK', 'blur'], 'CommandOrControl+K'],
  ['a main key first, a modifier after', ['+KeyK', '+ControlLeft'], 'CommandOrControl+K'],
];

// Russian layout on the second group: the produced characters differ, the physical codes do not.
const RUSSIAN: Record<string, string> = { KeyK: 'л', KeyA: 'ф', KeyB: 'и' };

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function setup(value: string | null = null) {
  const onChange = vi.fn();
  render(<ShortcutRecorder value={value} onChange={onChange} />);
  const field = screen.getByRole('textbox');
  return { field, onChange };
}

function play(field: HTMLElement, events: string[], layout: Record<string, string> = {}) {
  for (const event of events) {
    if (event === 'blur') {
      act(() => field.blur());
      continue;
    }
    const code = event.slice(1);
    const init = { code, key: layout[code] ?? code, bubbles: true, cancelable: true };
    const prevented = !fireEvent(document.activeElement ?? window, new KeyboardEvent(event[0] === '+' ? 'keydown' : 'keyup', init));
    expect(prevented, `${event} default action`).toBe(true);
  }
}

describe('shortcut recorder', () => {
  it.each(rows)('%s', (_name, events, expected, platform = 'linux') => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform === 'mac' ? 'MacIntel' : 'Linux x86_64');
    const { field, onChange } = setup();
    act(() => field.focus());
    play(field, events.filter((e) => e !== 'blur'));
    if (events.includes('blur')) play(field, ['blur']);
    act(() => vi.advanceTimersByTime(300));
    if (expected === undefined) expect(onChange).not.toHaveBeenCalled();
    else expect(onChange.mock.calls).toEqual([[expected]]);
  });

  it('names keys by physical code, so a Cyrillic layout gives the same accelerator', () => {
    const { field, onChange } = setup();
    act(() => field.focus());
    play(field, ['+ControlLeft', '+ShiftLeft', '+KeyK'], RUSSIAN);
    act(() => vi.advanceTimersByTime(300));
    expect(onChange).toHaveBeenCalledWith('CommandOrControl+Shift+K');
  });

  it('commits 300 ms after the last change of the combination, not after releases', () => {
    const { field, onChange } = setup();
    act(() => field.focus());
    expect(field).toHaveValue('Press keys...');
    play(field, ['+ControlLeft', '+KeyK']);
    expect(field).toHaveValue('Ctrl + K');
    act(() => vi.advanceTimersByTime(200));
    play(field, ['+ShiftLeft', '-KeyK']);
    act(() => vi.advanceTimersByTime(299));
    expect(onChange).not.toHaveBeenCalled();
    expect(field).toHaveValue('Ctrl + Shift + K');
    act(() => vi.advanceTimersByTime(1));
    expect(onChange.mock.calls).toEqual([['CommandOrControl+Shift+K']]);
    // Recording stopped: keys reach the page again.
    expect(fireEvent.keyDown(field, { code: 'KeyJ' })).toBe(true);
  });

  it('shows the value, the placeholder when there is none, and clears with the cross', () => {
    const { field, onChange } = setup('CommandOrControl+Shift+K');
    expect(field).toHaveValue('Ctrl + Shift + K');
    fireEvent.click(screen.getByRole('button', { name: 'Clear shortcut' }));
    expect(onChange.mock.calls).toEqual([[null]]);
    render(<ShortcutRecorder value="" onChange={vi.fn()} placeholder="Loading shortcut..." />);
    expect(screen.getByPlaceholderText('Loading shortcut...')).toHaveValue('');
    expect(screen.getAllByRole('button')).toHaveLength(1);
  });
});

describe('the program\'s own shortcuts while recording', () => {
  it('are suspended from the start of a recording to its end, and when the field goes away', async () => {
    const backend = new FakeBackend();
    const { modules: m } = await openDocument(backend, 'main', () => import('./shortcut-recorder'));
    const onChange = vi.fn();
    const { unmount } = render(<m.ShortcutRecorder value={null} onChange={onChange} />);
    const field = screen.getByRole('textbox');
    const holders = () => [...backend.shortcutHolders];
    const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

    act(() => field.focus());
    await settle();
    expect(holders()).toEqual(['main']);
    play(field, ['+ControlLeft', '+KeyK']);
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(onChange).toHaveBeenCalledWith('CommandOrControl+K');
    expect(holders()).toEqual([]);

    fireEvent.click(field);
    await settle();
    expect(holders()).toEqual(['main']);
    unmount();
    await settle();
    expect(holders()).toEqual([]);
    // Suspended before the combination was committed: the order held.
    const order = backend.calls.map((c) => c.cmd).filter((c) => c.endsWith('_shortcuts_command'));
    expect(order).toEqual(['suspend_shortcuts_command', 'resume_shortcuts_command', 'suspend_shortcuts_command', 'resume_shortcuts_command']);
  });
});

describe('displayed form', () => {
  it.each([
    ['CommandOrControl+Shift+K', false, 'Ctrl + Shift + K'],
    ['CommandOrControl+Shift+K', true, '⌘ + ⇧ + K'],
    ['Alt+1', true, '⌥ + 1'],
    ['Super+K', false, 'Super + K'],
    ['CommandOrControl+Super+K', false, 'Ctrl + Super + K'],
    ['', false, ''],
  ])('%s (mac %s) shows %j', (accelerator, mac, shown) => {
    expect(displayAccelerator(accelerator, mac)).toBe(shown);
  });
});
