import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, serveDirectory, type Browser } from './browser';

let server: Awaited<ReturnType<typeof serveDirectory>>;
let browser: Browser;

beforeAll(async () => {
  server = await serveDirectory('dist-e2e');
  browser = await launchBrowser(server.url);
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe('the two documents', () => {
  it.each(['/index.html', '/prompt.html'])(
    '%s loads under its content security policy and shows the version read through the bridge',
    async (path) => {
      const page = await browser.open(path);
      await expect.poll(() => page.getByTestId('app-version').textContent()).toBe('v1.1.1');
      const calls = await page.evaluate(() => window.__QUILLO_FAKE__!.backend.calls.map((c) => c.cmd));
      expect(calls).toContain('app.version');
      expect(browser.errors).toEqual([]);
      await page.close();
    },
  );
});
