// The page tests' harness: each test opens a document of the test build in
// WebKitGTK in a chosen state (system appearance, store files, keyring, the
// core's answers) and can save screenshots as artefacts.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import type { FakeBackend } from '../src/testing/fake-bridge';
import type { PageSeed } from '../src/testing/install-in-page';
import { decodePng, type Pixels } from './pixels';
import { serveDirectory, setViewport, startWebKit } from './webkit.mjs';

export type ColorScheme = 'light' | 'dark';

export interface OpenOptions {
  /** Store files, keyring items and the pending open request the page starts with. */
  seed?: Omit<PageSeed, 'setup'>;
  /**
   * Runs in the page once the fake native side exists, before the
   * application's scripts: script core commands here. It is sent as source
   * text, so it may use only its argument and page globals.
   */
  setup?: (backend: FakeBackend) => void;
  /** Runs in the page before any of its scripts. Sent as source text too. */
  beforeLoad?: () => void;
  /** The desktop's appearance (default light). */
  colorScheme?: ColorScheme;
  /** The page area in CSS pixels (default 900 × 700). */
  viewport?: { width: number; height: number };
}

export interface OpenedPage {
  browser: WebdriverIO.Browser;
  /** Switches the desktop's appearance while the page is open. */
  setColorScheme(scheme: ColorScheme): Promise<void>;
  /** Runs fn(backend) in the page and returns its (JSON) result. */
  fake<T, A extends unknown[]>(fn: (backend: FakeBackend, ...args: A) => T, ...args: A): Promise<Awaited<T>>;
  /** Console errors, uncaught errors and unhandled rejections of the page so far. */
  errors(): Promise<string[]>;
  /** Saves a PNG of the page area under the artefact folder; returns its path. */
  screenshot(name: string): Promise<string>;
  /** The page area as painted now, in device pixels. */
  pixels(): Promise<Pixels>;
  /**
   * Keys pressed on the X server (xdotool) into the browser's window, as a
   * user's keyboard sends them: WebDriver's key actions name every key
   * themselves, the X server leaves that to the engine, e.g.
   * realKeys('shift+Tab').
   */
  realKeys(...combinations: string[]): Promise<void>;
}

/** Where screenshots go: QUILLO_ARTEFACTS (ctest sets it under the build tree). */
export const ARTEFACT_DIR = resolve(process.env.QUILLO_ARTEFACTS ?? 'e2e-artefacts', 'webkit');

let announced = false;

type Session = Awaited<ReturnType<typeof startWebKit>>;

/**
 * Lets pending layout and paint land (pop-ups place themselves a frame after
 * they mount): two animation frames, or half a second where the engine gives
 * a page that has just opened no frames yet (the snapshot draws it anyway).
 */
function settle(browser: WebdriverIO.Browser): Promise<unknown> {
  return browser.executeAsync((done: () => void) => {
    setTimeout(done, 500);
    requestAnimationFrame(() => requestAnimationFrame(() => done()));
  });
}

/** The X window of the browser: MiniBrowser's one viewable window. */
function browserWindow(): string {
  const found = execFileSync('xdotool', ['search', '--onlyvisible', '--classname', '^MiniBrowser$'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
    .split('\n')
    .filter(Boolean);
  if (found.length !== 1) throw new Error(`viewable browser windows: ${JSON.stringify(found)}`);
  return found[0]!;
}

/** One loopback server and one browser for the calling test file. */
export function browserForFile(dir = 'dist-e2e') {
  let server: Awaited<ReturnType<typeof serveDirectory>> | undefined;
  let session: Session | undefined;

  beforeAll(async () => {
    server = await serveDirectory(dir);
    session = await startWebKit();
  });
  afterAll(async () => {
    await session?.close();
    await server?.close();
  });

  async function open(path: string, options: OpenOptions = {}): Promise<OpenedPage> {
    if (!server || !session) throw new Error('browser not started');
    const { browser } = session;
    await session.setColorScheme(options.colorScheme ?? 'light');
    const viewport = options.viewport ?? { width: 900, height: 700 };
    await setViewport(browser, viewport.width, viewport.height);
    await browser.url(
      server.pageUrl(path, { seed: options.seed, setup: options.setup, beforeLoad: options.beforeLoad }),
    );
    await browser.waitUntil(() => browser.execute(() => window.__QUILLO_FAKE__ !== undefined), {
      timeout: 10_000,
      timeoutMsg: `${path}: the fake native side did not load`,
    });
    return {
      browser,
      setColorScheme: (scheme) => session!.setColorScheme(scheme),
      // A script of its own, not eval in the page: the pages' security policy forbids eval.
      fake: (fn, ...args) =>
        browser.execute(`return (${fn.toString()})(window.__QUILLO_FAKE__.backend, ...arguments);`, ...args) as never,
      errors: () => browser.execute(() => (window as { __QUILLO_ERRORS__?: string[] }).__QUILLO_ERRORS__ ?? []),
      async screenshot(name) {
        mkdirSync(ARTEFACT_DIR, { recursive: true });
        if (!announced) {
          announced = true;
          console.log(`WebKit screenshots: ${ARTEFACT_DIR}`);
        }
        const file = join(ARTEFACT_DIR, `${name}.png`);
        await settle(browser);
        await browser.saveScreenshot(file);
        return file;
      },
      async pixels() {
        await settle(browser);
        return decodePng(Buffer.from(await browser.takeScreenshot(), 'base64'));
      },
      async realKeys(...combinations) {
        execFileSync('xdotool', ['windowactivate', '--sync', browserWindow()]);
        execFileSync('xdotool', ['key', '--delay', '40', ...combinations]);
      },
    };
  }

  return { open };
}
