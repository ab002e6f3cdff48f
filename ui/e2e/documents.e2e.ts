import { describe, expect, it } from 'vitest';
import { browserForFile } from './browser';

const { browser } = browserForFile();

describe('the two documents', () => {
  it.each(['/index.html', '/prompt.html'])(
    '%s loads under its content security policy and shows the version read through the bridge',
    async (path) => {
      const page = await browser().open(path);
      await expect.poll(() => page.getByTestId('app-version').textContent()).toBe('v1.1.1');
      const calls = await page.evaluate(() => window.__QUILLO_FAKE__!.backend.calls.map((c) => c.cmd));
      expect(calls).toContain('app.version');
      expect(browser().errors).toEqual([]);
      await page.close();
    },
  );

  it('repaints the root when "theme-changed" arrives, and follows the system while "system"', async () => {
    const page = await browser().open('/index.html', { colorScheme: 'light' });
    const root = () => page.evaluate(() => [document.documentElement.className, document.documentElement.dataset.theme]);
    await expect.poll(root).toEqual(['light', 'light']);
    // The window listens only once its theme view is up.
    await expect
      .poll(() => page.evaluate(() => window.__QUILLO_FAKE__!.backend.documents[0]!.listening.has('theme-changed')))
      .toBe(true);

    await page.evaluate(() => window.__QUILLO_FAKE__!.backend.emit('theme-changed', { theme: 'dark' }));
    await expect.poll(root).toEqual(['dark', 'dark']);
    // A fixed theme no longer follows the system.
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.emulateMedia({ colorScheme: 'light' });
    expect(await root()).toEqual(['dark', 'dark']);
    await page.evaluate(() => window.__QUILLO_FAKE__!.backend.emit('theme-changed', { theme: 'sepia' }));
    await expect.poll(root).toEqual(['sepia', 'sepia']);

    await page.evaluate(() => window.__QUILLO_FAKE__!.backend.emit('theme-changed', { theme: 'system' }));
    await expect.poll(root).toEqual(['light', 'light']);
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(root).toEqual(['dark', 'dark']);
    expect(browser().errors).toEqual([]);
    await page.close();
  });

  it('paints the system appearance before the stored theme is read, then the stored one', async () => {
    const page = await browser().open('/index.html', {
      seed: { files: { 'theme.json': { theme: 'light' } } },
      beforeLoad: () => {
        // Every class the root element takes, from the very first one.
        const seen: string[] = [];
        (window as { __rootClasses?: string[] }).__rootClasses = seen;
        new MutationObserver((records) => {
          for (const r of records) if (r.target === document.documentElement) seen.push(document.documentElement.className);
        }).observe(document, { subtree: true, attributeFilter: ['class'] });
      },
      colorScheme: 'dark',
    });
    const classes = () => page.evaluate(() => (window as { __rootClasses?: string[] }).__rootClasses);
    await expect.poll(async () => (await classes())?.at(-1)).toBe('light');
    expect((await classes())![0]).toBe('dark');
    await page.close();
  });
});
