import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { launchChromium, serveDirectory } from './chromium.mjs';

export { serveDirectory };

/** Store files the in-page backend starts with (see install-in-page.ts). */
export interface PageSeed {
  files?: Record<string, unknown>;
}

export interface Browser {
  context: BrowserContext;
  baseUrl: string;
  /**
   * Opens a page; console errors and page errors are collected in errors.
   * beforeLoad runs in the page before any of its scripts.
   */
  open(
    path: string,
    options?: { seed?: PageSeed; beforeLoad?: () => void; colorScheme?: 'light' | 'dark' },
  ): Promise<Page>;
  errors: string[];
  close(): Promise<void>;
}

export async function launchBrowser(baseUrl: string): Promise<Browser> {
  const chromium = await launchChromium();
  const context = chromium.context;
  const errors: string[] = [];
  return {
    context,
    baseUrl,
    errors,
    async open(path, options = {}) {
      const page = await context.newPage();
      if (options.seed) {
        await page.addInitScript((seed) => {
          (window as { __QUILLO_SEED__?: unknown }).__QUILLO_SEED__ = seed;
        }, options.seed);
      }
      if (options.beforeLoad) await page.addInitScript(options.beforeLoad);
      if (options.colorScheme) await page.emulateMedia({ colorScheme: options.colorScheme });
      page.on('pageerror', (e) => errors.push(`${path}: ${e.message}`));
      page.on('console', (m) => {
        if (m.type() === 'error') errors.push(`${path}: ${m.text()}`);
      });
      await page.goto(baseUrl + path);
      return page;
    },
    close: () => chromium.close(),
  };
}

/** One server and browser for the calling test file, closed after it. */
export function browserForFile(dir = 'dist-e2e'): { browser: () => Browser } {
  let server: Awaited<ReturnType<typeof serveDirectory>> | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    server = await serveDirectory(dir);
    browser = await launchBrowser(server.url);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    browser: () => {
      if (!browser) throw new Error('browser not started');
      return browser;
    },
  };
}
