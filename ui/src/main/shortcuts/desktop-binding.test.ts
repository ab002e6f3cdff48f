import { describe, expect, it } from 'vitest';
import { bindingPlace, configLine, openCommand, shortcutModeFrom } from './desktop-binding';

describe('binding a key in the desktop', () => {
  it.each([
    ['/usr/bin/quillo', undefined, '/usr/bin/quillo --open-prompt'],
    ['/usr/bin/quillo', 'a1b2-c3', '/usr/bin/quillo --open-prompt --prompt a1b2-c3'],
    // A path a shell would split or expand is quoted, quotes inside it too.
    ["/home/ann/My Apps/quillo's", undefined, "'/home/ann/My Apps/quillo'\\''s' --open-prompt"],
    ['', undefined, 'quillo --open-prompt'],
  ])('the command for %j, prompt %j', (program, promptId, command) => {
    expect(openCommand(program, promptId)).toBe(command);
  });

  it.each([
    ['sway', 'CommandOrControl+Shift+K', 'bindsym Ctrl+Shift+k exec q --open-prompt'],
    ['sway', 'Alt+Super+Space', 'bindsym Mod1+Mod4+space exec q --open-prompt'],
    ['sway', 'CommandOrControl+Num4', 'bindsym Ctrl+KP_4 exec q --open-prompt'],
    ['sway', 'Shift+F5', 'bindsym Shift+F5 exec q --open-prompt'],
    ['hyprland', 'CommandOrControl+Shift+K', 'bind = CTRL SHIFT, k, exec, q --open-prompt'],
    ['hyprland', 'Super+Enter', 'bind = SUPER, Return, exec, q --open-prompt'],
    ['gnome', 'CommandOrControl+Shift+K', null],
    ['sway', null, null],
  ])('the %s line for %j', (desktop, accelerator, line) => {
    expect(configLine(desktop, accelerator, 'q --open-prompt')).toBe(line);
  });

  it('names the place of each desktop, and a general one for the rest', () => {
    expect(bindingPlace('gnome')).toContain('Custom Shortcuts');
    expect(bindingPlace('kde')).toContain('Command or Script');
    expect(bindingPlace('sway')).toContain('~/.config/sway/config');
    expect(bindingPlace('xfce')).toBe("your desktop's keyboard shortcut settings");
  });

  it('takes an unknown mode for the program taking the keys itself', () => {
    expect(shortcutModeFrom({ mode: 'telepathy', desktop: '', program: 'q', canAdd: false }).mode).toBe('grabbed');
    expect(shortcutModeFrom({ mode: 'command', desktop: 'sway', program: 'q', canAdd: false })).toEqual({
      mode: 'command',
      desktop: 'sway',
      program: 'q',
      canAdd: false,
    });
  });
});
