import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { FakeBackend } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';
import { CORRUPT_STORE_TEXT } from '@/testing/native-errors';

const load = async () => ({
  ...(await import('./main-app')),
  ...(await import('./settings/settings-page')),
  ...(await import('./updates/use-updater')),
  ...(await import('./updates/update-dialog')),
  ...(await import('@/shared/document-root')),
});

let backend: FakeBackend;

async function renderWindow(content: 'app' | 'settings' = 'app') {
  const { modules: m } = await openDocument(backend, 'main', load);
  // The settings page alone, with the window's updater and its dialog as the main layout gives them.
  function SettingsWindow() {
    const updater = m.useUpdater();
    return (
      <>
        <m.UpdaterDialog updater={updater} />
        <m.SettingsPage updater={updater} />
      </>
    );
  }
  render(<m.DocumentProviders>{content === 'app' ? <m.MainApp /> : <SettingsWindow />}</m.DocumentProviders>);
}

beforeEach(() => {
  backend = new FakeBackend();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  window.matchMedia ??= (() => ({ matches: false, addEventListener() {}, removeEventListener() {} })) as never;
});
afterEach(() => vi.useRealTimers());

describe('screen choice', () => {
  it.each([
    ['no key', 'onboarding', undefined],
    ['a key of blanks', 'onboarding', '   '],
    ['a key', 'main', ' sk-1 '],
  ])('%s: %s', async (_case, expected, key) => {
    if (key !== undefined) backend.setPassword('openai', 'quillo', key);
    await renderWindow();
    expect(screen.getByRole('status')).toHaveTextContent('Loading...');
    if (expected === 'main') {
      expect(await screen.findByRole('heading', { name: 'Prompts' })).toBeInTheDocument();
    } else {
      expect(await screen.findByRole('heading', { name: 'Welcome to Quillo' })).toBeInTheDocument();
      expect(screen.queryByRole('alert')).toBeNull();
    }
  });

  it('a keyring that cannot be read shows the read error on onboarding, keeps the key, and can be read again', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    backend.setPassword('openai', 'quillo', 'sk-stored');
    backend.keyringUnavailable();
    await renderWindow();
    await act(() => vi.advanceTimersByTimeAsync(8000));
    expect(await screen.findByRole('alert')).toHaveTextContent('Something went wrong trying to fetch the encrypted API Key');
    expect(screen.getByLabelText('OpenAI API Key')).toHaveValue('');
    expect(backend.callsOf('keyring.set_password')).toHaveLength(0);

    backend.keyringFault = undefined;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByRole('heading', { name: 'Prompts' })).toBeInTheDocument();
  });

  it('Continue stays disabled for blanks, saves the key as typed, and Enter does nothing', async () => {
    await renderWindow();
    const field = await screen.findByLabelText('OpenAI API Key');
    const cont = screen.getByRole('button', { name: 'Continue' });
    fireEvent.change(field, { target: { value: '   ' } });
    expect(cont).toBeDisabled();
    fireEvent.change(field, { target: { value: ' sk-new ' } });
    fireEvent.keyDown(field, { key: 'Enter', code: 'Enter' });
    expect(backend.callsOf('keyring.set_password')).toHaveLength(0);
    fireEvent.click(cont);
    expect(await screen.findByRole('heading', { name: 'Prompts' })).toBeInTheDocument();
    expect(backend.keyring.get('openai\u0000quillo')).toBe(' sk-new ');
  });
});

// The screen's state can lag the field under load: a click handled before
// the last keystrokes reached the state must still save what the field holds.
describe('saving the key takes the field as it is at the click', () => {
  const typeUnseen = (field: HTMLElement, value: string) => {
    // The field's own value changes, as typing does, before the screen hears of it.
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, value);
  };

  it('on the first-run screen', async () => {
    await renderWindow();
    const field = await screen.findByLabelText('OpenAI API Key');
    fireEvent.change(field, { target: { value: 'sk-' } });
    typeUnseen(field, 'sk-proj-complete');
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(await screen.findByRole('heading', { name: 'Prompts' })).toBeInTheDocument();
    expect(backend.keyring.get('openai\u0000quillo')).toBe('sk-proj-complete');
  });

  it('on the settings page', async () => {
    backend.setPassword('openai', 'quillo', 'sk-old');
    await renderWindow('settings');
    const field = await screen.findByLabelText('OpenAI API Key');
    await waitFor(() => expect(field).toHaveValue('sk-old'));
    fireEvent.change(field, { target: { value: 'sk-' } });
    typeUnseen(field, 'sk-proj-complete');
    fireEvent.click(screen.getByRole('button', { name: 'Save API Key' }));
    await waitFor(() => expect(backend.callsOf('keyring.set_password')).toHaveLength(1));
    expect(backend.callsOf('keyring.set_password')[0]!.args.password).toBe('sk-proj-complete');
  });
});

describe('settings page', () => {
  it('the channel and streaming switches share one pending state and one error', async () => {
    await renderWindow('settings');
    const beta = await screen.findByRole('switch', { name: 'Toggle beta channel' });
    const streaming = screen.getByRole('switch', { name: 'Toggle OpenAI streaming responses' });
    await waitFor(() => expect(streaming).toBeEnabled());
    let release!: () => void;
    backend.script('store.save', () => new Promise<void>((resolve) => (release = resolve)).then(() => {
      throw 'Failed to save settings.json: Read-only file system';
    }));
    fireEvent.click(streaming);
    await waitFor(() => expect(beta).toBeDisabled());
    expect(streaming).toBeDisabled();
    expect(screen.getAllByText('Saving preference…')).toHaveLength(2);
    await act(async () => release());
    await waitFor(() => expect(streaming).toBeEnabled());
    expect(screen.getByText('Failed to update channel preference. Please try again.')).toBeInTheDocument();
    // The bridge rejects with the native text itself, and that is what shows.
    expect(screen.getByText('Failed to save settings.json: Read-only file system')).toBeInTheDocument();
    expect(backend.callsOf('store.save')).toHaveLength(1);
  });

  it('re-reads the accessibility permission every second only while the page is shown', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    backend.accessibility = false;
    await renderWindow('settings');
    expect(await screen.findByText(/Required to read selected text/)).toBeInTheDocument();
    const checks = () => backend.callsOf('permissions.check_accessibility').length;
    const before = checks();
    backend.accessibility = true;
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(await screen.findByText(/Permission granted!/)).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(checks()).toBeGreaterThanOrEqual(before + 3);
    cleanup();
    const after = checks();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(checks()).toBe(after);
  });

  it("says why keys cannot be sent in the session's own terms, and asks again on request", async () => {
    backend.accessibility = false;
    await renderWindow('settings');
    expect(await screen.findByText(/needs an X11 session whose display offers the XTEST extension/)).toBeInTheDocument();
    cleanup();

    backend.shortcutMode = { mode: 'portal', desktop: 'kde', program: '/usr/bin/quillo', canAdd: false };
    await renderWindow('settings');
    expect(await screen.findByText(/Your desktop decides whether Quillo may send the paste keystroke/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Grant Permission' }));
    await waitFor(() => expect(backend.callsOf('permissions.request_accessibility')).toHaveLength(1));
  });

  it('the shortcut hint names the modifier of the system it runs on', async () => {
    await renderWindow('settings');
    expect(await screen.findByText('Use a modifier combination like Ctrl+Shift+Space. Clear the field to disable the shortcut.')).toBeInTheDocument();
  });

  it('where keys are bound in the desktop, the card gives the line or the command to bind', async () => {
    backend.writeFileText('global-shortcut.json', JSON.stringify({ shortcut: 'CommandOrControl+Shift+Space' }));
    backend.shortcutMode = { mode: 'command', desktop: 'sway', program: '/opt/quillo/quillo', canAdd: false };
    await renderWindow('settings');
    expect(await screen.findByText('bindsym Ctrl+Shift+space exec /opt/quillo/quillo --open-prompt')).toBeInTheDocument();
    cleanup();

    backend.shortcutMode = { mode: 'command', desktop: 'gnome', program: '/opt/quillo/quillo', canAdd: false };
    await renderWindow('settings');
    expect(await screen.findByText('/opt/quillo/quillo --open-prompt')).toBeInTheDocument();
    expect(screen.getByText(/Custom Shortcuts to this command/)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Add to GNOME Shortcuts' })).toBeNull();
    cleanup();

    // Where the desktop's shortcuts can be written, one click adds the key there.
    backend.shortcutMode = { mode: 'command', desktop: 'gnome', program: '/opt/quillo/quillo', canAdd: true };
    await renderWindow('settings');
    fireEvent.click(await screen.findByRole('button', { name: 'Add to GNOME Shortcuts' }));
    expect(await screen.findByTestId('desktop-shortcut-added')).toBeInTheDocument();
    expect(backend.desktopShortcuts).toEqual([{ shortcut: 'CommandOrControl+Shift+Space', promptId: null, label: null }]);
    cleanup();

    // Where the program takes the keys itself there is nothing to bind.
    backend.shortcutMode = { mode: 'grabbed', desktop: 'gnome', program: '/opt/quillo/quillo', canAdd: true };
    await renderWindow('settings');
    await screen.findByDisplayValue(/Ctrl \+ Shift \+ Space/);
    expect(screen.queryByTestId('desktop-binding')).toBeNull();
  });

  it('says how to get a tray only where the desktop shows no tray icons', async () => {
    backend.trayHost = false;
    await renderWindow('settings');
    expect(await screen.findByText(/install the AppIndicator extension/)).toBeInTheDocument();
    cleanup();
    backend.trayHost = true;
    await renderWindow('settings');
    await screen.findByText('Appearance');
    await waitFor(() => expect(backend.callsOf('tray_host_command').length).toBeGreaterThan(1));
    expect(screen.queryByTestId('no-tray')).toBeNull();
  });

  it('a shortcut that cannot be read is reported, not shown as none', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    backend.writeFileText('global-shortcut.json', CORRUPT_STORE_TEXT);
    await renderWindow('settings');
    await act(() => vi.advanceTimersByTimeAsync(8000));
    expect(await screen.findByText(/Failed to load the shortcut: Failed to load global-shortcut.json/)).toBeInTheDocument();
    expect(screen.queryByPlaceholderText('Click to set shortcut')).toBeNull();
  });

  it('Test connection shows a 401 by its message, and its result goes when the address changes', async () => {
    backend.setPassword('openai', 'quillo', 'sk-bad');
    backend.fail(
      'generate_llm',
      'API error (401 Unauthorized): {"error":{"message":"Incorrect API key provided: sk-bad.","code":"invalid_api_key"}}',
    );
    await renderWindow('settings');
    const address = await screen.findByLabelText('API base URL');
    await waitFor(() => expect(address).toBeEnabled());
    fireEvent.click(screen.getByRole('button', { name: 'Test connection' }));
    expect(await screen.findByText('API error (401 Unauthorized): Incorrect API key provided: sk-bad.')).toBeInTheDocument();
    fireEvent.change(address, { target: { value: 'http://127.0.0.1:9' } });
    expect(screen.queryByText(/API error/)).toBeNull();
  });

  it('a universal shortcut the core refuses is not saved: the old one stays, and the reason shows', async () => {
    backend.writeFile('global-shortcut.json', { shortcut: 'Alt+Shift+Q' });
    backend.fail('register_global_shortcut_command', 'Shortcut CommandOrControl+Shift+K is already in use by another application');
    await renderWindow('settings');
    const field = await screen.findByDisplayValue('Alt + Shift + Q');
    act(() => field.focus());
    for (const code of ['ControlLeft', 'ShiftLeft', 'KeyK']) fireEvent.keyDown(window, { code, key: code });
    expect(
      await screen.findByText('Failed to update shortcut. Shortcut CommandOrControl+Shift+K is already in use by another application', undefined, {
        timeout: 3000,
      }),
    ).toBeInTheDocument();
    expect(JSON.parse(backend.files.get('global-shortcut.json')!)).toEqual({ shortcut: 'Alt+Shift+Q' });
    expect(field).toHaveValue('Alt + Shift + Q');
  });
});
