import type { ListPiece } from '@/shared/wire/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBackend } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';
import { CORRUPT_STORE_TEXT, KEYRING_UNAVAILABLE, NATIVE_ERRORS } from '@/testing/native-errors';

const loadModules = async () => ({
  ...(await import('./settings-store')),
  ...(await import('./theme-store')),
  ...(await import('./global-shortcut-store')),
  ...(await import('./api-key')),
  ...(await import('./clear-all-data')),
  ...(await import('../prompts/prompt-store')),
  bridge: await import('../bridge'),
});

let backend: FakeBackend;
let errors: unknown[][];

const open = async (label = 'main') => (await openDocument(backend, label, loadModules)).modules;

beforeEach(() => {
  backend = new FakeBackend();
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...args) => void errors.push(args));
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

describe('a fresh installation', () => {
  it('reads the default settings, theme "system" and no global shortcut, writing nothing', async () => {
    const m = await open();
    expect(await m.SettingsStore.getInstance().getSettings()).toEqual({
      SHOW_DIFF: true,
      OPENAI_STREAMING_ENABLED: true,
      BETA_CHANNEL_ENABLED: false,
      OPENAI_BASE_URL: 'https://api.openai.com',
      TERMINAL_WINDOW_CLASSES: [],
    });
    expect(await m.ThemeStore.getInstance().getTheme()).toBe('system');
    expect(await m.GlobalShortcutStore.getInstance().getShortcut()).toBeNull();
    expect(backend.files.size).toBe(0);
  });
});

describe('settings store', () => {
  it('takes stored values as they are, ignores unknown keys and refuses to write them', async () => {
    backend.writeFile('settings.json', { BETA_CHANNEL_ENABLED: true, SHOW_DIFF: 'yes', LEGACY: 1 });
    const settings = (await open()).SettingsStore.getInstance();
    expect(await settings.getSettings()).toEqual({
      SHOW_DIFF: 'yes',
      OPENAI_STREAMING_ENABLED: true,
      BETA_CHANNEL_ENABLED: true,
      OPENAI_BASE_URL: 'https://api.openai.com',
      TERMINAL_WINDOW_CLASSES: [],
    });
    await expect(settings.updateSetting('LEGACY' as 'SHOW_DIFF', true)).rejects.toThrow('Invalid setting key: LEGACY');
    expect(backend.callsOf('store.set')).toHaveLength(0);

    await settings.updateSetting('OPENAI_STREAMING_ENABLED', false);
    expect(backend.readFile('settings.json')).toMatchObject({ OPENAI_STREAMING_ENABLED: false, LEGACY: 1 });
  });

  it('stays failed after a failed open, without trying again', async () => {
    backend.writeFileText('settings.json', CORRUPT_STORE_TEXT);
    const settings = (await open()).SettingsStore.getInstance();
    await expect(settings.getSettings()).rejects.toMatch(/not valid JSON/);
    backend.writeFile('settings.json', {});
    await expect(settings.updateSetting('SHOW_DIFF', false)).rejects.toMatch(/not valid JSON/);
    expect(backend.callsOf('store.load')).toHaveLength(1);
  });
});

describe('theme store', () => {
  it.each([
    [undefined, 'system'],
    [null, 'system'],
    ['dark', 'dark'],
    ['sepia', 'sepia'],
  ])('reads a stored %j as %j', async (stored, expected) => {
    if (stored !== undefined) backend.writeFile('theme.json', { theme: stored });
    expect(await (await open()).ThemeStore.getInstance().getTheme()).toBe(expected);
  });

  it('saves, then tells every window through "theme-changed"', async () => {
    const main = await open('main');
    const prompt = await open('prompt');
    const seen = vi.fn();
    await prompt.bridge.listen('theme-changed', seen);
    await main.ThemeStore.getInstance().setTheme('dark');
    expect(backend.readFile('theme.json')).toEqual({ theme: 'dark' });
    expect(seen).toHaveBeenCalledWith({ event: 'theme-changed', payload: { theme: 'dark' } });
    expect(await prompt.ThemeStore.getInstance().getTheme()).toBe('dark');
  });

  it('counts the change as done when the event cannot be sent', async () => {
    backend.fail('event.emit', 'bus down');
    await (await open()).ThemeStore.getInstance().setTheme('light');
    expect(backend.readFile('theme.json')).toEqual({ theme: 'light' });
    expect(errors).toEqual([['Failed to emit theme change event:', 'bus down']]);
  });
});

describe('global shortcut store', () => {
  it('registers then persists, and sends nothing for the accelerator it registered last', async () => {
    const shortcuts = (await open()).GlobalShortcutStore.getInstance();
    await shortcuts.setShortcut('CommandOrControl+Shift+Space');
    await shortcuts.setShortcut('CommandOrControl+Shift+Space');
    expect(backend.callsOf('register_global_shortcut_command').map((c) => c.args)).toEqual([
      { shortcut: 'CommandOrControl+Shift+Space' },
    ]);
    expect(backend.callsOf('store.save')).toHaveLength(2);
    expect(backend.readFile('global-shortcut.json')).toEqual({ shortcut: 'CommandOrControl+Shift+Space' });
  });

  it.each([null, '', '   '])('clearing with %j releases it and deletes the key', async (value) => {
    const shortcuts = (await open()).GlobalShortcutStore.getInstance();
    await shortcuts.setShortcut('Alt+Space');
    await shortcuts.setShortcut(value);
    expect(backend.callsOf('unregister_global_shortcut_command')).toHaveLength(1);
    expect(backend.readFile('global-shortcut.json')).toEqual({});
    expect(shortcuts.registeredAccelerator).toBeNull();
  });

  it('clearing in a document that registered nothing deletes the key without telling the core', async () => {
    backend.writeFile('global-shortcut.json', { shortcut: 'Alt+Space' });
    await (await open()).GlobalShortcutStore.getInstance().setShortcut(null);
    expect(backend.callsOf('unregister_global_shortcut_command')).toHaveLength(0);
    expect(backend.readFile('global-shortcut.json')).toEqual({});
  });

  it('a refused accelerator fails and leaves the stored one', async () => {
    backend.writeFile('global-shortcut.json', { shortcut: 'Alt+Space' });
    backend.fail('register_global_shortcut_command', 'Shortcut already taken by another application');
    const shortcuts = (await open()).GlobalShortcutStore.getInstance();
    await expect(shortcuts.setShortcut('Ctrl+C')).rejects.toBe('Shortcut already taken by another application');
    expect(await shortcuts.getShortcut()).toBe('Alt+Space');
    expect(shortcuts.registeredAccelerator).toBeNull();
    expect(errors).toEqual([['Failed to register global shortcut:', 'Shortcut already taken by another application']]);
  });

  it('a failed release is logged, keeps the accelerator recorded, and the key is still deleted', async () => {
    const shortcuts = (await open()).GlobalShortcutStore.getInstance();
    await shortcuts.setShortcut('Alt+Space');
    backend.fail('unregister_global_shortcut_command', 'X error');
    await shortcuts.setShortcut(null);
    expect(shortcuts.registeredAccelerator).toBe('Alt+Space');
    expect(backend.readFile('global-shortcut.json')).toEqual({});
    expect(errors).toEqual([['Failed to unregister global shortcut "Alt+Space":', 'X error']]);
  });
});

describe('server address', () => {
  it.each([
    ['https://api.openai.com', null],
    ['https://gateway.example.com/openai/', null],
    ['http://127.0.0.1:8080', null],
    ['http://127.12.0.9', null],
    ['http://localhost:11434', null],
    ['http://[::1]:8080', null],
    ['http://192.168.1.5:8080', 'refused'],
    ['http://127.0.0.1.evil.example', 'refused'],
    ['http://localhost.example.com', 'refused'],
    ['ftp://127.0.0.1', 'refused'],
    ['file:///etc/passwd', 'invalid'],
    ['api.openai.com', 'invalid'],
    ['https://user:pw@api.openai.com', 'extra'],
    ['https://api.openai.com/?x=1', 'extra'],
  ])('%s is %s', async (url, verdict) => {
    const m = await import('./base-url');
    const expected = { refused: m.BASE_URL_REFUSED, invalid: m.BASE_URL_INVALID, extra: m.BASE_URL_EXTRA };
    expect(m.baseUrlProblem(url)).toBe(verdict === null ? null : expected[verdict as keyof typeof expected]);
  });
});

describe('API key', () => {
  const KEY = '  sk-test-123  ';

  it('is stored untrimmed under service = provider, account "quillo", and deleted again', async () => {
    const m = await open();
    await m.saveApiKey('openai', KEY);
    expect(backend.keyring.get('openai\u0000quillo')).toBe(KEY);
    expect(await m.getApiKey('openai')).toBe(KEY);
    await m.deleteApiKey('openai');
    expect(await m.getApiKey('openai')).toBeNull();
  });

  it('reports a keyring that cannot be read instead of reading "no key"; a failed save is logged and passed on', async () => {
    backend.keyringUnavailable();
    const m = await open();
    await expect(m.getApiKey('openai')).rejects.toMatch(/^No keyring available/);
    await expect(m.saveApiKey('openai', KEY)).rejects.toBe(KEYRING_UNAVAILABLE);
    expect(errors.map(([m]) => m)).toContain('Error saving API Key');
    expect(JSON.stringify(errors)).not.toContain('sk-test');
  });

  it('passes on a failed delete', async () => {
    backend.keyringUnavailable();
    await expect((await open()).deleteApiKey('openai')).rejects.toBe(KEYRING_UNAVAILABLE);
  });
});

describe('clear all data', () => {
  async function seed() {
    backend.writeFile('prompts.json', {
      prompts: [
        { id: 'a', name: 'A', order: 0, shortcut: 'Alt+A' },
        { id: 'b', name: 'B', order: 1, shortcut: null },
      ],
    });
    backend.writeFile('settings.json', {
      SHOW_DIFF: false,
      OPENAI_STREAMING_ENABLED: false,
      BETA_CHANNEL_ENABLED: true,
      OPENAI_BASE_URL: 'http://127.0.0.1:8080',
      TERMINAL_WINDOW_CLASSES: ['MyTerm'],
    });
    backend.writeFile('theme.json', { theme: 'dark' });
    backend.writeFile('global-shortcut.json', { shortcut: 'Alt+Space' });
    backend.keyring.set('openai\u0000quillo', 'sk-x');
  }

  it('leaves the state of a fresh installation, in order, and tells the other window', async () => {
    await seed();
    const main = await open('main');
    const prompt = await open('prompt');
    const themes = vi.fn();
    await prompt.bridge.listen('theme-changed', themes);

    await main.clearAllData();

    expect(backend.readFile('prompts.json')).toEqual({ prompts: [] });
    expect(backend.readFile('settings.json')).toEqual({
      SHOW_DIFF: true,
      OPENAI_STREAMING_ENABLED: true,
      BETA_CHANNEL_ENABLED: false,
      OPENAI_BASE_URL: 'https://api.openai.com',
    });
    expect(backend.readFile('theme.json')).toEqual({ theme: 'system' });
    expect(backend.readFile('global-shortcut.json')).toEqual({});
    expect(backend.keyring.size).toBe(0);
    expect(themes).toHaveBeenCalledWith({ event: 'theme-changed', payload: { theme: 'system' } });
    const order = backend.commandLog((c) =>
      ['unregister_prompt_shortcut_command', 'store.delete', 'keyring.delete_password', 'event.emit'].includes(c),
    );
    expect(order).toEqual([
      'unregister_prompt_shortcut_command',
      'store.delete',
      'keyring.delete_password',
      'store.delete',
      'event.emit',
    ]);
    expect(console.log).toHaveBeenCalledWith('All app data cleared successfully');
  });

  // What a write answers once the file failed to load again behind the copy.
  const failedWrite = NATIVE_ERRORS.store_load_failed('prompts.json', CORRUPT_STORE_TEXT);

  it('goes on past a failed prompt delete and a failed key delete', async () => {
    await seed();
    const main = await open();
    // Writing the list without "a" (the first deletion) fails; everything else works.
    // That write is the only one that keeps nothing of "a", the record at the list's place 0.
    backend.script('store.compare_and_patch', (args, ctx) => {
      const keepsFirst = (args.pieces as ListPiece[]).some((p) => (Array.isArray(p) ? p[0] === 0 : 'from' in p && p.from === 0));
      if (args.key === 'prompts' && !keepsFirst) throw failedWrite;
      return ctx.builtin();
    });
    backend.keyringUnavailable();
    await main.clearAllData();
    expect(errors).toEqual(
      expect.arrayContaining([
        ['Failed to delete prompt a:', failedWrite],
        ['Failed to delete API key:', KEYRING_UNAVAILABLE],
      ]),
    );
    expect(backend.readFile('prompts.json')).toMatchObject({ prompts: [{ id: 'a', order: 0 }] });
    expect(backend.readFile('theme.json')).toEqual({ theme: 'system' });
  });

  it('fails with "Error clearing app data:" when the settings cannot be reset', async () => {
    backend.writeFileText('settings.json', CORRUPT_STORE_TEXT);
    const unreadable = NATIVE_ERRORS.store_load_failed('settings.json', CORRUPT_STORE_TEXT);
    const main = await open();
    await expect(main.clearAllData()).rejects.toBe(unreadable);
    expect(errors.at(-1)).toEqual(['Error clearing app data:', unreadable]);
  });
});
