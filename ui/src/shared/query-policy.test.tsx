import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, waitFor } from '@testing-library/react';
import { FakeBackend } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';
import { CORRUPT_STORE_TEXT, NATIVE_ERRORS } from '@/testing/native-errors';
import { renderWithCache } from '@/testing/render-document';

const load = async () => ({
  ...(await import('./query-client')),
  ...(await import('./settings/use-settings')),
  ...(await import('./settings/use-theme')),
  ...(await import('./settings/use-api-key')),
  ...(await import('./settings/use-global-shortcut')),
  ...(await import('./app-info')),
  ...(await import('@tanstack/react-query')),
});

let backend: FakeBackend;

async function openCache() {
  const { modules } = await openDocument(backend, 'main', load);
  return { m: modules, client: modules.createQueryClient() };
}

beforeEach(() => {
  backend = new FakeBackend();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe('default cache policy', () => {
  it('retries a failed read three times after 1 s, 2 s and 4 s, then shows the error', async () => {
    vi.useFakeTimers();
    // As natively once the file, changed on disk, failed to load again.
    const unreadable = NATIVE_ERRORS.store_load_failed('settings.json', CORRUPT_STORE_TEXT);
    backend.fail('store.entries', unreadable);
    const { m, client } = await openCache();
    const { result } = renderWithCache(client, () => m.useSettings());
    const attempts = () => backend.callsOf('store.entries').length;

    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(attempts()).toBe(1);
    for (const [pause, expected] of [[999, 1], [1, 2], [1999, 2], [1, 3], [3999, 3], [1, 4]] as const) {
      await act(() => vi.advanceTimersByTimeAsync(pause));
      expect(attempts()).toBe(expected);
    }
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(attempts()).toBe(4);
    expect(result.current.isError).toBe(true);
    expect(result.current.error).toBe(unreadable);
    // Until read, screens see the defaults.
    expect(result.current.settings.OPENAI_STREAMING_ENABLED).toBe(true);
  });

  it('never retries a change', async () => {
    backend.keyringLocked();
    const { m, client } = await openCache();
    const { result } = renderWithCache(client, () => m.useApiKey('openai'));
    await act(async () => {
      await expect(result.current.saveApiKey('sk-1')).rejects.toBe(NATIVE_ERRORS.keyring_no_usable_collection());
    });
    expect(backend.callsOf('keyring.set_password')).toHaveLength(1);
    expect(result.current.apiKey).toBeNull();
  });

  it('re-reads what a newly shown screen uses, and when the window becomes visible again', async () => {
    const { m, client } = await openCache();
    const first = renderWithCache(client, () => m.useTheme());
    await waitFor(() => expect(first.result.current.isLoading).toBe(false));
    const reads = () => backend.callsOf('store.get').length;
    expect(reads()).toBe(1);

    renderWithCache(client, () => m.useTheme());
    await waitFor(() => expect(reads()).toBe(2));

    act(() => m.focusManager.setFocused(false));
    act(() => m.focusManager.setFocused(true));
    await waitFor(() => expect(reads()).toBe(3));
  });

  it('reads while the machine is offline: the native side is local', async () => {
    const { m, client } = await openCache();
    m.onlineManager.setOnline(false);
    try {
      const { result } = renderWithCache(client, () => m.useAppVersion());
      await waitFor(() => expect(result.current.data).toBe('1.1.1'));
    } finally {
      m.onlineManager.setOnline(true);
    }
  });

  it('keeps one cache per document', async () => {
    const main = await openCache();
    const prompt = await openCache();
    expect(main.client).not.toBe(prompt.client);
  });
});

describe('cached views', () => {
  it('settings: a change replaces the cached key', async () => {
    const { m, client } = await openCache();
    const { result } = renderWithCache(client, () => m.useSettings());
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    await act(() => result.current.updateSettingAsync({ key: 'BETA_CHANNEL_ENABLED', value: true }));
    await waitFor(() => expect(result.current.isUpdateSettingSuccess).toBe(true));
    expect(result.current.settings.BETA_CHANNEL_ENABLED).toBe(true);
  });

  it('theme: takes a non-empty "theme-changed" from another window, ignores an empty one', async () => {
    const { m, client } = await openCache();
    const { result } = renderWithCache(client, () => m.useTheme());
    await waitFor(() => expect(backend.documents[0]!.listening.has('theme-changed')).toBe(true));
    act(() => backend.emit('theme-changed', { theme: 'dark' }));
    await waitFor(() => expect(result.current.theme).toBe('dark'));
    act(() => backend.emit('theme-changed', { theme: '' }));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(result.current.theme).toBe('dark');
    expect(backend.callsOf('store.get')).toHaveLength(1);
  });

  it('API key: saved text and deletion replace the cached key', async () => {
    const { m, client } = await openCache();
    const { result } = renderWithCache(client, () => m.useApiKey('openai'));
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.apiKey).toBeNull();
    await act(() => result.current.saveApiKey(' sk-2 '));
    await waitFor(() => expect(result.current.apiKey).toBe(' sk-2 '));
    await act(() => result.current.deleteApiKey());
    await waitFor(() => expect(result.current.apiKey).toBeNull());
  });

  it('global shortcut: re-read after a change', async () => {
    const { m, client } = await openCache();
    const { result } = renderWithCache(client, () => m.useGlobalShortcut());
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    await act(() => result.current.updateShortcut('Alt+Space'));
    await waitFor(() => expect(result.current.shortcut).toBe('Alt+Space'));
    expect(backend.globalShortcut).toBe('Alt+Space');
  });
});
