// Debian's Chromium driven by playwright-core, against a build served from
// loopback. Nothing is downloaded: the browser is the system's.
import { createServer, type Server } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export const CHROMIUM = process.env.QUILLO_CHROMIUM ?? '/usr/bin/chromium';

const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const MIME: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

/** Serves a directory on 127.0.0.1 at a free port. */
export async function serveDirectory(dir: string): Promise<{ url: string; close(): Promise<void> }> {
  const root = resolve(dir);
  const server: Server = createServer((req, res) => {
    const pathname = decodeURIComponent(new URL(req.url ?? '/', 'http://127.0.0.1').pathname);
    // Chromium asks for one on its own; the documents have none.
    if (pathname === '/favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    const file = normalize(join(root, pathname === '/' ? 'index.html' : pathname));
    if (!file.startsWith(root + '/') || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': MIME[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  if (!address || typeof address === 'string') throw new Error('server has no port');
  return {
    url: `http://127.0.0.1:${address.port}`,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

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
  const profile = mkdtempSync(join(tmpdir(), 'quillo-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 900, height: 700 },
  });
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
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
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
