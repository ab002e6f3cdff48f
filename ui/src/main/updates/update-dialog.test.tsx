import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { FakeBackend } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';

const load = async () => ({ ...(await import('./update-dialog')) });

const UPDATE = {
  currentVersion: '1.1.1',
  version: '1.2.0',
  date: null,
  body: 'See [the notes](https://example.com/notes), [mail us](mailto:team@example.com?attach=/etc/passwd) or [a file](file:///etc/passwd).',
  rawJson: {},
};

let backend: FakeBackend;

beforeEach(() => {
  backend = new FakeBackend();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

async function renderDialog(props: { isInstalling?: boolean; isDownloading?: boolean } = {}) {
  const { modules: m } = await openDocument(backend, 'main', load);
  const onOpenChange = vi.fn();
  const onCancelDownload = vi.fn();
  render(
    <m.UpdateDialog
      open
      onOpenChange={onOpenChange}
      update={UPDATE}
      onInstall={() => {}}
      isInstalling={props.isInstalling ?? false}
      isDownloading={props.isDownloading ?? false}
      onCancelDownload={onCancelDownload}
      downloaded={50}
      total={100}
    />,
  );
  return { onOpenChange, onCancelDownload };
}

describe('release notes', () => {
  // The notes are not signed: a link could hand a mail program an attachment,
  // or any other handler parameters of the server's choosing.
  it('open web links only; other links are plain text', async () => {
    await renderDialog();
    fireEvent.click(screen.getByText('the notes'));
    await waitFor(() => expect(backend.openedUrls).toEqual(['https://example.com/notes']));
    for (const text of ['mail us', 'a file']) {
      const shown = screen.getByText(text);
      expect(shown.closest('a')).toBeNull();
      fireEvent.click(shown);
    }
    expect(backend.callsOf('opener.open_url')).toHaveLength(1);
  });
});

describe('leaving the dialog', () => {
  it.each([
    ['while downloading, "Later" cancels the download', { isInstalling: true, isDownloading: true }, true, 'cancel'],
    ['while installing, nothing can be left', { isInstalling: true, isDownloading: false }, false, 'none'],
    ['before installing, "Later" closes', {}, true, 'close'],
  ] as const)('%s', async (_case, state, enabled, outcome) => {
    const { onOpenChange, onCancelDownload } = await renderDialog(state);
    const later = screen.getByRole('button', { name: 'Later' });
    expect(later.hasAttribute('disabled')).toBe(!enabled);
    fireEvent.click(later);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(onCancelDownload.mock.calls.length > 0).toBe(outcome === 'cancel');
    expect(onOpenChange.mock.calls.some(([open]) => open === false)).toBe(outcome === 'close');
  });
});
