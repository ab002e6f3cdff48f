import { describe, expect, it } from 'vitest';
import { browserForFile, type OpenedPage } from './browser';

const { open } = browserForFile();

const rootTheme = (page: OpenedPage) =>
  page.browser.execute(() => [document.documentElement.className, document.documentElement.dataset.theme ?? '']);

describe('the two documents in WebKit', () => {
  it.each([
    ['/index.html', 'app.version'],
    ['/prompt.html', 'take_pending_prompt'],
  ])('%s loads under its content security policy, styled, and reaches the native side', async (path, command) => {
    // With a key stored the main window shows its layout, whose footer carries the version.
    const page = await open(path, { seed: { keyring: { 'openai/quillo': 'sk-test' } } });
    await expect.poll(() => page.fake((backend) => backend.calls.map((c) => c.cmd))).toContain(command);
    if (path === '/index.html') {
      await expect.poll(() => page.browser.$('[data-testid=app-version]').getText()).toBe('v1.1.1');
    }
    // The stylesheet applied: the body takes the theme's colours (white for light), not the engine's defaults.
    const [background, font] = await page.browser.execute(() => {
      const style = getComputedStyle(document.body);
      return [style.backgroundColor, style.fontFamily];
    });
    expect(background).toBe('oklch(1 0 0)');
    expect(font).toContain('system-ui');
    expect(await page.errors()).toEqual([]);
  });

  it('repaints the root when "theme-changed" arrives, and follows the desktop while "system"', async () => {
    const page = await open('/index.html');
    await expect.poll(() => rootTheme(page)).toEqual(['light', 'light']);
    // The window listens only once its theme view is up.
    await expect
      .poll(() => page.fake((backend) => backend.documents[0]!.listening.has('theme-changed')))
      .toBe(true);

    await page.fake((backend) => backend.emit('theme-changed', { theme: 'dark' }));
    await expect.poll(() => rootTheme(page)).toEqual(['dark', 'dark']);
    // A fixed theme no longer follows the desktop.
    await page.setColorScheme('dark');
    await page.setColorScheme('light');
    expect(await rootTheme(page)).toEqual(['dark', 'dark']);
    await page.fake((backend) => backend.emit('theme-changed', { theme: 'sepia' }));
    await expect.poll(() => rootTheme(page)).toEqual(['sepia', 'sepia']);

    await page.fake((backend) => backend.emit('theme-changed', { theme: 'system' }));
    await expect.poll(() => rootTheme(page)).toEqual(['light', 'light']);
    await page.setColorScheme('dark');
    await expect.poll(() => rootTheme(page)).toEqual(['dark', 'dark']);
    expect(await page.errors()).toEqual([]);
  });

  it('paints the desktop appearance before the stored theme is read, then the stored one', async () => {
    const page = await open('/index.html', {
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
    const classes = () => page.browser.execute(() => (window as { __rootClasses?: string[] }).__rootClasses ?? []);
    await expect.poll(async () => (await classes()).at(-1)).toBe('light');
    expect((await classes())[0]).toBe('dark');
  });
});
