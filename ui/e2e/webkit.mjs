// WebKitGTK, the engine the program runs, driven over W3C WebDriver: Debian's
// WebKitWebDriver starts MiniBrowser in automation mode under the current
// display (run inside scripts/with-desktop.sh), with a settings daemon that
// plays the desktop's light or dark appearance. Pages come from a loopback
// server that can hand each page a seed (store files, keyring, pending open
// request, a set-up function for the fake native side) ahead of its own
// scripts. Plain JavaScript so the bench scripts use it without a compile step.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer as createNetServer } from 'node:net';
import { arch, tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { remote } from 'webdriverio';

/** @type {Record<string, string>} */
const MULTIARCH = { x64: 'x86_64-linux-gnu', arm64: 'aarch64-linux-gnu' };

export const MINIBROWSER =
  process.env.QUILLO_MINIBROWSER ?? `/usr/lib/${MULTIARCH[arch()] ?? `${arch()}-linux-gnu`}/webkit2gtk-4.1/MiniBrowser`;
export const WEBDRIVER = process.env.QUILLO_WEBKIT_DRIVER ?? 'WebKitWebDriver';
const XSETTINGSD = 'xsettingsd';

// Bounds on the driver's start: a session takes a few seconds on a busy machine.
const DRIVER_START_MS = 30_000;
const SESSION_START_MS = 60_000;

/** @type {Record<string, string>} */
const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

/**
 * What runs in a page before any of its own scripts: console errors and
 * uncaught failures are collected in window.__QUILLO_ERRORS__, then the seed
 * is set for src/testing/install-in-page.ts.
 * @param {{ files?: Record<string, unknown>, keyring?: Record<string, string>, pendingPrompt?: unknown }} seed
 * @param {string | undefined} setup source of a function (backend) => void
 * @param {string | undefined} beforeLoad source of a function () => void
 */
function seedScript(seed, setup, beforeLoad) {
  return `(() => {
  const errors = (window.__QUILLO_ERRORS__ = []);
  const text = (v) => (v instanceof Error ? v.message : typeof v === 'string' ? v : JSON.stringify(v));
  const consoleError = console.error.bind(console);
  console.error = (...args) => { errors.push(args.map(text).join(' ')); consoleError(...args); };
  addEventListener('error', (e) => errors.push('uncaught: ' + (e.message || e.type)));
  addEventListener('unhandledrejection', (e) => errors.push('unhandled rejection: ' + text(e.reason)));
  window.__QUILLO_SEED__ = ${JSON.stringify(seed)};
  ${setup ? `window.__QUILLO_SEED__.setup = (${setup});` : ''}
  ${beforeLoad ? `(${beforeLoad})();` : ''}
})();
`;
}

/**
 * Serves a directory on 127.0.0.1 at a free port. An HTML page asked for with
 * ?seed=<id> gets the seed registered under that id as its first script.
 * @param {string} dir
 */
export async function serveDirectory(dir) {
  const root = resolve(dir);
  /** @type {Map<string, string>} */
  const seeds = new Map();
  let nextSeed = 1;
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const pathname = decodeURIComponent(url.pathname);
    const seedMatch = /^\/__quillo_seed\/(\d+)\.js$/.exec(pathname);
    if (seedMatch) {
      const script = seeds.get(seedMatch[1]);
      res.writeHead(script === undefined ? 404 : 200, { 'Content-Type': MIME['.js'], 'Cache-Control': 'no-store' });
      res.end(script ?? '');
      return;
    }
    const file = normalize(join(root, pathname === '/' ? 'index.html' : pathname));
    if (!file.startsWith(root + '/') || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      res.writeHead(404).end();
      return;
    }
    let body = readFileSync(file);
    const seed = url.searchParams.get('seed');
    if (extname(file) === '.html' && seed !== null) {
      const html = body.toString('utf8');
      const at = html.indexOf('<head>');
      if (at < 0) {
        res.writeHead(500).end('page has no <head>');
        return;
      }
      const tag = `\n    <script src="/__quillo_seed/${seed}.js"></script>`;
      body = Buffer.from(html.slice(0, at + 6) + tag + html.slice(at + 6));
    }
    res.writeHead(200, { 'Content-Type': MIME[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(undefined)));
  const address = server.address();
  if (!address || typeof address === 'string') throw new Error('server has no port');
  const url = `http://127.0.0.1:${address.port}`;
  return {
    url,
    /**
     * The address of a page with a seed.
     * @param {string} path
     * @param {{ seed?: object, setup?: Function, beforeLoad?: Function }} [options]
     */
    pageUrl(path, options = {}) {
      const id = String(nextSeed++);
      seeds.set(id, seedScript(options.seed ?? {}, options.setup?.toString(), options.beforeLoad?.toString()));
      return `${url}${path}${path.includes('?') ? '&' : '?'}seed=${id}`;
    },
    close: () => new Promise((ok) => server.close(() => ok(undefined))),
  };
}

async function freePort() {
  const probe = createNetServer();
  await new Promise((ok) => probe.listen(0, '127.0.0.1', () => ok(undefined)));
  const address = probe.address();
  await new Promise((ok) => probe.close(() => ok(undefined)));
  if (!address || typeof address === 'string') throw new Error('no free port');
  return address.port;
}

/**
 * @param {number} port
 * @param {import('node:child_process').ChildProcess} driver
 */
async function waitForDriver(port, driver) {
  const deadline = Date.now() + DRIVER_START_MS;
  while (Date.now() < deadline) {
    if (driver.exitCode !== null) throw new Error(`${WEBDRIVER} exited with status ${driver.exitCode}`);
    try {
      const reply = await fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(1000) });
      if (reply.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((ok) => setTimeout(ok, 100));
  }
  throw new Error(`${WEBDRIVER} did not answer on port ${port} within ${DRIVER_START_MS} ms`);
}

/**
 * The desktop's appearance, as a settings daemon announces it to every GTK
 * program on the display: WebKitGTK takes prefers-color-scheme from the GTK
 * theme, and follows a switch live, as on a user's desktop.
 */
async function startAppearance() {
  const dir = mkdtempSync(join(tmpdir(), 'quillo-xsettings-'));
  const config = join(dir, 'xsettingsd.conf');
  const write = (/** @type {ColorScheme} */ scheme) =>
    writeFileSync(config, `Net/ThemeName "${scheme === 'dark' ? 'Adwaita-dark' : 'Adwaita'}"\n`);
  write('light');
  const daemon = spawn(XSETTINGSD, ['-c', config], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  daemon.stderr.on('data', (chunk) => (log += chunk));
  const deadline = Date.now() + DRIVER_START_MS;
  while (!log.includes('Took ownership')) {
    if (daemon.exitCode !== null || Date.now() > deadline) {
      daemon.kill();
      rmSync(dir, { recursive: true, force: true });
      throw new Error(`${XSETTINGSD} could not take the display's settings: ${log.trim() || 'no answer'}`);
    }
    await new Promise((ok) => setTimeout(ok, 50));
  }
  return {
    /** @param {ColorScheme} scheme */
    set(scheme) {
      write(scheme);
      daemon.kill('SIGHUP');
    },
    stop() {
      daemon.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** @typedef {'light' | 'dark'} ColorScheme */

/**
 * One MiniBrowser session on the current display, with a settings daemon
 * for the desktop's appearance (light at the start).
 * @param {{ width?: number, height?: number }} [options]
 */
export async function startWebKit(options = {}) {
  if (!process.env.DISPLAY) throw new Error('No DISPLAY: run the browser tests inside scripts/with-desktop.sh');
  if (!existsSync(MINIBROWSER)) throw new Error(`MiniBrowser not found at ${MINIBROWSER} (Debian package libwebkit2gtk-4.1-0)`);
  const appearance = await startAppearance();
  const port = await freePort();
  const env = { ...process.env };
  // A fixed theme would hide the daemon's appearance from the browser.
  delete env.GTK_THEME;
  // The user's locale, fixed so that numbers read the same on every machine.
  env.LANG = 'en_US.UTF-8';
  delete env.LC_ALL;
  const driver = spawn(WEBDRIVER, [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', 'ignore', 'inherit'], env });
  const stop = () => {
    if (driver.exitCode === null) driver.kill('SIGTERM');
    appearance.stop();
  };
  try {
    await waitForDriver(port, driver);
    const browser = await remote({
      hostname: '127.0.0.1',
      port,
      logLevel: 'warn',
      connectionRetryTimeout: SESSION_START_MS,
      connectionRetryCount: 0,
      capabilities: {
        // @ts-expect-error the driver's own vendor capability
        'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
      },
    });
    await setViewport(browser, options.width ?? 900, options.height ?? 700);
    /** @type {ColorScheme} */
    let current = 'light';
    return {
      browser,
      /**
       * Switches the desktop's appearance and waits until the current page sees it.
       * @param {ColorScheme} scheme
       */
      async setColorScheme(scheme) {
        if (scheme === current) return;
        appearance.set(scheme);
        current = scheme;
        await browser.waitUntil(
          async () =>
            (await browser.execute(() => window.matchMedia('(prefers-color-scheme: dark)').matches)) ===
            (scheme === 'dark'),
          { timeout: 10_000, interval: 50, timeoutMsg: `the browser did not switch to ${scheme}` },
        );
      },
      async close() {
        try {
          await browser.deleteSession();
        } finally {
          stop();
        }
      },
    };
  } catch (error) {
    stop();
    throw error;
  }
}

/**
 * Sizes the window so that the page itself gets width × height (MiniBrowser's
 * toolbar takes part of the window).
 * @param {WebdriverIO.Browser} browser
 * @param {number} width
 * @param {number} height
 */
export async function setViewport(browser, width, height) {
  for (let attempt = 0; attempt < 3; attempt++) {
    const outer = await browser.getWindowRect();
    const [innerWidth, innerHeight] = await browser.execute(() => [window.innerWidth, window.innerHeight]);
    if (innerWidth === width && innerHeight === height) return;
    await browser.setWindowRect(null, null, width + outer.width - innerWidth, height + outer.height - innerHeight);
  }
}
