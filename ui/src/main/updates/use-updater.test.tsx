import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, waitFor } from '@testing-library/react';
import { FakeBackend, type Json } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';
import { renderWithCache } from '@/testing/render-document';

const load = async () => ({
  ...(await import('./use-updater')),
  ...(await import('./channel-switch')),
  ...(await import('@/shared/query-client')),
  ...(await import('@/shared/settings/use-settings')),
  toast: (await import('@/shared/ui/toast-area')).toast,
});

const UPDATE = { currentVersion: '1.1.1', version: '1.2.0', date: '2026-01-02T00:00:00Z', body: '# New', rawJson: {} };

let backend: FakeBackend;
let logs: unknown[][];
let errors: unknown[][];
let toasts: string[];

async function setup() {
  const { modules: m } = await openDocument(backend, 'main', load);
  for (const kind of ['success', 'info', 'error', 'warning'] as const) {
    vi.spyOn(m.toast, kind).mockImplementation((text) => {
      toasts.push(`${kind}: ${String(text)}`);
      return 0;
    });
  }
  const client = m.createQueryClient();
  const view = renderWithCache(client, () => ({ updater: m.useUpdater(), settings: m.useSettings() }));
  await waitFor(() => expect(view.result.current.settings.isLoading).toBe(false));
  return { m, view };
}

const checkHeaders = () => backend.callsOf('updater.check').map((c) => c.args);

beforeEach(() => {
  backend = new FakeBackend();
  logs = [];
  errors = [];
  toasts = [];
  vi.spyOn(console, 'log').mockImplementation((...a) => void logs.push(a));
  vi.spyOn(console, 'error').mockImplementation((...a) => void errors.push(a));
});
afterEach(() => vi.useRealTimers());

describe('checkForUpdates', () => {
  type Outcome = 'found' | 'none' | 'failure';
  const script = (outcome: Outcome) => {
    if (outcome === 'found') backend.availableUpdate = UPDATE as unknown as Json;
    if (outcome === 'failure') backend.fail('updater.check', 'endpoint answered 500');
  };
  it.each([
    ['found', false, ['success: Update 1.2.0 available!'], true],
    ['found', true, [], true],
    ['none', false, ["info: You're already running the latest version!"], false],
    ['none', true, [], false],
    ['failure', false, ['error: Failed to check for updates. Please try again later.'], false],
    ['failure', true, [], false],
  ] as const)('%s, silent %s', async (outcome, silent, expectedToasts, dialog) => {
    script(outcome);
    const { view } = await setup();
    let answer: unknown;
    await act(async () => {
      answer = await view.result.current.updater.checkForUpdates({ silent });
    });
    expect(answer).toEqual(outcome === 'found' ? UPDATE : null);
    expect(toasts).toEqual(expectedToasts);
    expect(view.result.current.updater.showDialog).toBe(dialog);
    expect(view.result.current.updater.isChecking).toBe(false);
    expect(checkHeaders()).toEqual([{ allowDowngrades: false, headers: { 'X-Channel': 'stable' } }]);
    if (outcome === 'found') expect(logs).toContainEqual(['Found update 1.2.0 from 2026-01-02T00:00:00Z with notes # New']);
    if (outcome === 'none') expect(logs).toContainEqual(['No updates available']);
    if (outcome === 'failure') expect(errors).toEqual([['Failed to check for updates:', 'endpoint answered 500']]);
  });

  it("shows the core's reason when the user can act on it", async () => {
    backend.fail('updater.check', "Updates are managed by the system's package manager");
    const { view } = await setup();
    await act(() => view.result.current.updater.checkForUpdates());
    expect(toasts).toEqual(["info: Updates are managed by the system's package manager"]);
  });

  it('asks the channel stored at the moment of the check', async () => {
    backend.writeFile('settings.json', { BETA_CHANNEL_ENABLED: true });
    const { view } = await setup();
    await act(() => view.result.current.updater.checkForUpdates({ silent: true }));
    await act(() => view.result.current.settings.updateSettingAsync({ key: 'BETA_CHANNEL_ENABLED', value: false }));
    await act(() => view.result.current.updater.checkForUpdates({ silent: true }));
    expect(checkHeaders().map((a) => (a.headers as { 'X-Channel': string })['X-Channel'])).toEqual(['beta', 'stable']);
  });
});

describe('installUpdate', () => {
  it.each([
    ['with a content length', 4 * 1024 * 1024, [1024 * 1024, 1024 * 1024], 'Started downloading 4194304 bytes'],
    ['without one', null, [500], 'Started downloading null bytes'],
  ])('%s: counts the chunks, then restarts 1000 ms after installing', async (_case, length, chunks, startLog) => {
    backend.availableUpdate = UPDATE as unknown as Json;
    const { view } = await setup();
    await act(() => view.result.current.updater.checkForUpdates({ silent: true }));
    // The core's events arrive while the install is still running; hold its answer to see them.
    let finish!: () => void;
    backend.script('updater.download_and_install', (_args, ctx) => {
      const channel = ctx.channel('onEvent');
      channel.send({ event: 'Started', data: { contentLength: length } });
      for (const chunk of chunks) channel.send({ event: 'Progress', data: { chunkLength: chunk } });
      return new Promise<void>((resolve) => (finish = resolve));
    });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let install!: Promise<void>;
    act(() => {
      install = view.result.current.updater.installUpdate();
    });
    await waitFor(() => expect(view.result.current.updater.downloadProgress).toBe(chunks.reduce((a, b) => a + b)));
    expect(view.result.current.updater.isInstalling).toBe(true);
    expect(view.result.current.updater.downloadTotal).toBe(length ?? 0);
    expect(logs).toContainEqual([startLog]);
    await act(async () => {
      finish();
      await install;
    });
    expect(logs).toContainEqual(['Update installed, relaunching...']);
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(backend.restarted).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(backend.restarted).toBe(true);
  });

  it('a download still under way can be cancelled; the update stays found', async () => {
    backend.availableUpdate = UPDATE as unknown as Json;
    const { view } = await setup();
    await act(() => view.result.current.updater.checkForUpdates({ silent: true }));
    let cancelled!: () => void;
    backend.script('updater.download_and_install', (_args, ctx) => {
      ctx.channel('onEvent').send({ event: 'Started', data: { contentLength: 100 } });
      return new Promise<void>((_resolve, reject) => (cancelled = () => reject('The update was cancelled')));
    });
    backend.script('updater.cancel', () => void cancelled());
    let install!: Promise<void>;
    act(() => {
      install = view.result.current.updater.installUpdate();
    });
    await waitFor(() => expect(view.result.current.updater.downloadTotal).toBe(100));
    expect(view.result.current.updater.isDownloading).toBe(true);
    await act(async () => {
      await view.result.current.updater.cancelInstall();
      await install;
    });
    expect(backend.callsOf('updater.cancel')).toHaveLength(1);
    expect(toasts).toEqual(['info: Update cancelled.']);
    expect(errors).toEqual([]);
    expect(view.result.current.updater.isInstalling).toBe(false);
    expect(view.result.current.updater.showDialog).toBe(false);
    expect(view.result.current.updater.update).toEqual(UPDATE);
  });

  it('a failed install says so and leaves the dialog usable', async () => {
    backend.availableUpdate = UPDATE as unknown as Json;
    backend.fail('updater.download_and_install', 'signature mismatch');
    const { view } = await setup();
    await act(() => view.result.current.updater.checkForUpdates({ silent: true }));
    await act(() => view.result.current.updater.installUpdate());
    expect(toasts).toEqual(['error: Failed to install update. Please try again.']);
    expect(errors).toEqual([['Failed to install update:', 'signature mismatch']]);
    expect(view.result.current.updater.isInstalling).toBe(false);
    expect(backend.restarted).toBe(false);
  });
});

describe('channel switch', () => {
  async function switchTo(enabled: boolean) {
    const { m, view } = await setup();
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await act(() =>
      m.switchChannel(enabled, {
        storeFlag: (value) => view.result.current.settings.updateSettingAsync({ key: 'BETA_CHANNEL_ENABLED', value }),
        check: view.result.current.updater.check,
      }),
    );
    await act(() => vi.advanceTimersByTimeAsync(1000));
    return view;
  }

  it('leaving the beta stores the flag, installs the stable release even when older, and restarts', async () => {
    backend.availableUpdate = { ...UPDATE, version: '1.0.0' } as unknown as Json;
    backend.installEvents = [{ event: 'Started', data: { contentLength: 10 } }, { event: 'Finished' }];
    const view = await switchTo(false);
    expect(backend.readFile('settings.json')).toMatchObject({ BETA_CHANNEL_ENABLED: false });
    expect(checkHeaders()).toEqual([{ allowDowngrades: true, headers: { 'X-Channel': 'stable' } }]);
    expect(toasts).toEqual([
      'info: Switched to stable channel. Checking for the latest stable release…',
      'info: Installing 1.0.0 from the stable channel…',
      'success: Channel synced. Restarting…',
    ]);
    expect(logs).toContainEqual(['Channel switch update: started downloading 10 bytes']);
    expect(logs).toContainEqual(['Channel switch update: download finished']);
    expect(view.result.current.updater.showDialog).toBe(false);
    expect(backend.restarted).toBe(true);
  });

  it('joining the beta never asks for an older version, and reports "already on the latest"', async () => {
    await switchTo(true);
    expect(checkHeaders()).toEqual([{ allowDowngrades: false, headers: { 'X-Channel': 'beta' } }]);
    expect(toasts).toEqual([
      'info: Beta channel enabled. Checking for the latest beta release…',
      "success: You're already on the latest beta version.",
    ]);
  });

  it.each([
    ['offline', 'error: Failed to check the beta channel for updates. Please try again later.'],
    ["Updates are managed by the system's package manager", "error: Updates are managed by the system's package manager"],
  ])('a failed check (%s) is reported as a failure; the channel stays stored', async (failure, shown) => {
    backend.fail('updater.check', failure);
    await switchTo(true);
    expect(backend.readFile('settings.json')).toMatchObject({ BETA_CHANNEL_ENABLED: true });
    expect(toasts).toEqual(['info: Beta channel enabled. Checking for the latest beta release…', shown]);
    expect(backend.callsOf('updater.download_and_install')).toHaveLength(0);
  });

  it('stops without a check when the flag cannot be stored', async () => {
    backend.saveFailure = 'No space left on device';
    await switchTo(true);
    expect(backend.callsOf('updater.check')).toHaveLength(0);
    expect(toasts).toEqual(['error: Failed to update channel preference. Please try again.']);
    expect(errors).toContainEqual(['Failed to update channel preference:', 'Failed to save settings.json: No space left on device']);
  });

  it('a failed install points to "Check for Updates"', async () => {
    backend.availableUpdate = UPDATE as unknown as Json;
    backend.fail('updater.download_and_install', 'bad signature');
    await switchTo(true);
    expect(toasts.at(-1)).toBe("error: Failed to install the channel update. You can try again via 'Check for Updates'.");
    expect(errors).toContainEqual(['Channel switch install failed:', 'bad signature']);
    expect(backend.restarted).toBe(false);
  });
});
