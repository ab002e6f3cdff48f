// Where no application may listen for keys (Wayland without the desktop's
// shortcut service), the user binds the key in the desktop's own settings to
// a command that reaches the running program. These are the words and lines
// for that, free of React so each desktop's form can be checked as a row.

/** How keys reach the program: it takes them itself, the desktop's service binds them, or a bound command runs. */
export type ShortcutModeName = 'grabbed' | 'portal' | 'command';

export interface ShortcutMode {
  mode: ShortcutModeName;
  /** The desktop's name as the session gives it, lower case ("gnome", "sway"); '' when unnamed. */
  desktop: string;
  /** The program's path, which the bound command runs. */
  program: string;
  /** The key can be added to the desktop's own shortcuts from here (GNOME). */
  canAdd: boolean;
}

export function shortcutModeFrom(answer: { mode: string; desktop: string; program: string; canAdd: boolean }): ShortcutMode {
  const mode: ShortcutModeName = answer.mode === 'portal' || answer.mode === 'command' ? answer.mode : 'grabbed';
  return { mode, desktop: answer.desktop, program: answer.program, canAdd: answer.canAdd };
}

// A shell word: the desktop runs the command through a shell (sway,
// Hyprland) or splits it as a shell would (GNOME, KDE).
function shellWord(text: string): string {
  return /^[A-Za-z0-9_./-]+$/.test(text) ? text : `'${text.replaceAll("'", `'\\''`)}'`;
}

/** The command a bound key runs: the universal shortcut's, or one prompt's. */
export function openCommand(program: string, promptId?: string): string {
  const base = `${shellWord(program || 'quillo')} --open-prompt`;
  return promptId ? `${base} --prompt ${shellWord(promptId)}` : base;
}

// Key names as the keyboard's symbols spell them (what sway and Hyprland
// read); the rest are spelled alike.
const KEYSYMS: Record<string, string> = {
  Space: 'space',
  Enter: 'Return',
  Backspace: 'BackSpace',
  PageUp: 'Prior',
  PageDown: 'Next',
  Minus: 'minus',
  Equal: 'equal',
  Comma: 'comma',
  Period: 'period',
  Slash: 'slash',
  Semicolon: 'semicolon',
  Quote: 'apostrophe',
  Backquote: 'grave',
  BracketLeft: 'bracketleft',
  BracketRight: 'bracketright',
  Backslash: 'backslash',
};

function keysym(key: string): string {
  if (/^[A-Z]$/.test(key)) return key.toLowerCase();
  if (/^Num[0-9]$/.test(key)) return `KP_${key.slice(3)}`;
  return KEYSYMS[key] ?? key;
}

const SWAY_MODIFIERS: Record<string, string> = { CommandOrControl: 'Ctrl', Alt: 'Mod1', Shift: 'Shift', Super: 'Mod4' };
const HYPRLAND_MODIFIERS: Record<string, string> = { CommandOrControl: 'CTRL', Alt: 'ALT', Shift: 'SHIFT', Super: 'SUPER' };

function split(accelerator: string): { modifiers: string[]; key: string } {
  const parts = accelerator.split('+');
  return { modifiers: parts.slice(0, -1), key: parts.at(-1) ?? '' };
}

/**
 * The configuration line that binds `accelerator` to `command`, for the
 * desktops configured by a file; null elsewhere (or without a key).
 */
export function configLine(desktop: string, accelerator: string | null, command: string): string | null {
  if (!accelerator) return null;
  const { modifiers, key } = split(accelerator);
  if (desktop === 'sway') {
    return `bindsym ${[...modifiers.map((m) => SWAY_MODIFIERS[m] ?? m), keysym(key)].join('+')} exec ${command}`;
  }
  if (desktop === 'hyprland') {
    return `bind = ${modifiers.map((m) => HYPRLAND_MODIFIERS[m] ?? m).join(' ')}, ${keysym(key)}, exec, ${command}`;
  }
  return null;
}

/** Where on this desktop a key is bound to a command. */
export function bindingPlace(desktop: string): string {
  switch (desktop) {
    case 'gnome':
      return 'Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts';
    case 'kde':
      return 'System Settings → Keyboard → Shortcuts → Add New → Command or Script';
    case 'sway':
      return 'your sway configuration (~/.config/sway/config), then reload sway';
    case 'hyprland':
      return 'your Hyprland configuration (~/.config/hypr/hyprland.conf)';
    default:
      return "your desktop's keyboard shortcut settings";
  }
}
