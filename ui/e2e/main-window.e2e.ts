import { describe, expect, it } from 'vitest';
import { browserForFile, type ColorScheme, type OpenedPage } from './browser';
import { contrast, saturation } from './pixels';

const { open } = browserForFile();

const KEY = { 'openai/quillo': 'sk-test' };
const now = Date.now();
const PROMPTS = {
  prompts: [
    { id: 'a', name: 'Fix grammar', prompt: 'Fix the grammar and spelling of this text without changing its meaning.', order: 0, shortcut: 'CommandOrControl+Shift+G', provider: 'openai', model: 'gpt-5-nano', showDiff: true, useSelectedText: true, createdAt: now - 2 * 3600_000, updatedAt: now - 600_000 },
    { id: 'b', name: 'Translate to English', prompt: 'Translate this text to English.', order: 1, shortcut: null, provider: 'openai', model: 'gpt-5-mini', showDiff: false, useSelectedText: true, createdAt: now - 86_400_000, updatedAt: now - 86_400_000 },
  ],
};

const rect = (page: OpenedPage, selector: string) =>
  page.browser.execute((s: string) => {
    const r = document.querySelector(s)?.getBoundingClientRect();
    return r ? { width: r.width, height: r.height, left: r.left, top: r.top } : null;
  }, selector);
const text = (page: OpenedPage, selector: string) =>
  page.browser.execute((s: string) => (document.querySelector(s) as HTMLElement | null)?.innerText ?? null, selector);
const count = (page: OpenedPage, selector: string) =>
  page.browser.execute((s: string) => document.querySelectorAll(s).length, selector);
const clickText = async (page: OpenedPage, label: string) => page.browser.$(`button=${label}`).click();

describe('configuration window in WebKit', () => {
  it.each<ColorScheme>(['light', 'dark'])('onboarding (%s): card at most 672 px, key field focused, Continue follows the field', async (scheme) => {
    const page = await open('/index.html', { colorScheme: scheme });
    await expect.poll(() => text(page, 'h1')).toBe('Welcome to Quillo');
    expect((await rect(page, '[data-testid=onboarding-card]'))!.width).toBeLessThanOrEqual(672);
    expect(await page.browser.execute(() => (document.activeElement as HTMLInputElement | null)?.type)).toBe('password');
    const cont = page.browser.$('button=Continue');
    expect(await cont.isEnabled()).toBe(false);
    await clickText(page, 'How to Get Your OpenAI API Key');
    await expect.poll(() => page.browser.$('[data-testid=how-to]').isDisplayed()).toBe(true);
    await page.screenshot(`onboarding-${scheme}`);
    await page.browser.$('a=Manage API Keys').click();
    await expect.poll(() => page.fake((b) => b.openedUrls)).toEqual(['https://platform.openai.com/api-keys']);

    await page.browser.keys(['   ']);
    expect(await cont.isEnabled()).toBe(false);
    await page.browser.execute(() => (document.querySelector('input[type=password]') as HTMLInputElement).focus());
    await page.browser.keys('sk-typed'.split(''));
    await page.browser.keys('Enter');
    expect(await page.fake((b) => b.callsOf('keyring.set_password').length)).toBe(0);
    await cont.click();
    await expect.poll(() => text(page, 'h1')).toBe('Prompts');
    expect(await page.fake((b) => b.keyring.get('openai\u0000quillo'))).toBe('sk-typed');
    expect(await page.errors()).toEqual([]);
  });

  it.each<ColorScheme>(['light', 'dark'])('prompts page and editor (%s): sizes, cards, recorder with real keys', async (scheme) => {
    const page = await open('/index.html', { colorScheme: scheme, seed: { keyring: KEY, files: { 'prompts.json': PROMPTS } } });
    await expect.poll(() => count(page, '[data-testid=prompt-card]')).toBe(2);
    expect((await rect(page, '[data-testid=sidebar]'))!.width).toBe(256);
    expect((await rect(page, '[data-testid=prompt-card]'))!.width).toBeLessThanOrEqual(36 * 16);
    const first = await text(page, '[data-testid=prompt-card]');
    expect(first).toContain('#1');
    expect(first).toContain('Ctrl + Shift + G');
    expect(first).toMatch(/Created about 2 hours ago/);
    expect(first).toMatch(/Last updated 1\d minutes ago/);
    expect(first).toContain('Fix grammar');
    await page.screenshot(`prompts-${scheme}`);

    await page.browser.$('[data-prompt-id=b]').click();
    await expect.poll(() => text(page, '[role=dialog] h2')).toBe('Edit Prompt');
    expect((await rect(page, '[data-testid=prompt-editor]'))!.width).toBeLessThanOrEqual(42 * 16);
    await page.browser.$('[role=dialog] input[readonly]').click();
    await expect.poll(() => page.browser.$('[role=dialog] input[readonly]').getValue()).toBe('Press keys...');
    await page.screenshot(`editor-recording-${scheme}`);
    await page.browser.performActions([
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          { type: 'keyDown', value: '\uE009' }, // Control
          { type: 'keyDown', value: '\uE008' }, // Shift
          { type: 'keyDown', value: 'k' },
          { type: 'keyUp', value: 'k' },
          { type: 'keyUp', value: '\uE008' },
          { type: 'keyUp', value: '\uE009' },
        ],
      },
    ]);
    await page.browser.releaseActions();
    await expect.poll(() => page.browser.$('[role=dialog] input[readonly]').getValue()).toBe('Ctrl + Shift + K');
    // Still open: the keys went to the recorder, not to the dialog.
    await page.screenshot(`editor-${scheme}`);
    await clickText(page, 'Update Prompt');
    await expect.poll(() => count(page, '[role=dialog]')).toBe(0);
    await expect
      .poll(() => page.fake((b) => (b.readFile('prompts.json') as { prompts: { id: string; shortcut: string }[] } | undefined)?.prompts.find((p) => p.id === 'b')?.shortcut))
      .toBe('CommandOrControl+Shift+K');
    expect(await page.fake((b) => b.promptShortcuts.get('b'))).toEqual({ shortcut: 'CommandOrControl+Shift+K', useSelectedText: true });
    expect(await page.errors()).toEqual([]);
  });

  it('editor validation: messages under their fields, focus on the first invalid one', async () => {
    const page = await open('/index.html', { seed: { keyring: KEY } });
    await clickText(page, 'Create a prompt');
    await expect.poll(() => text(page, '[role=dialog] h2')).toBe('Create a new Prompt');
    await page.browser.$('[role=dialog] input[placeholder="e.g., Translate to English"]').clearValue();
    await clickText(page, 'Create Prompt');
    await expect
      .poll(() => page.browser.execute(() => Array.from(document.querySelectorAll('[data-field-error]'), (e) => e.textContent)))
      .toEqual(['Name is required', 'Prompt cannot be empty']);
    expect(await page.browser.execute(() => (document.activeElement as HTMLInputElement).placeholder)).toBe('e.g., Translate to English');
    await page.browser.keys('  Shout  '.split(''));
    await expect.poll(() => count(page, '[data-field-error]')).toBe(1);
    await page.browser.$('textarea').setValue('Make it loud.');
    await clickText(page, 'Create Prompt');
    await expect.poll(() => count(page, '[data-testid=prompt-card]')).toBe(1);
    expect(await text(page, '[data-testid=prompt-card] h3')).toBe('Shout');
  });

  it.each<ColorScheme>(['light', 'dark'])('settings page (%s)', async (scheme) => {
    const page = await open('/index.html', {
      colorScheme: scheme,
      seed: { keyring: KEY, files: { 'settings.json': { BETA_CHANNEL_ENABLED: true }, 'global-shortcut.json': { shortcut: 'Alt+Shift+Space' } } },
    });
    await clickText(page, 'Settings');
    await expect.poll(() => text(page, 'h1')).toBe('Settings');
    await expect.poll(() => page.browser.$('[data-testid=accessibility-text]').isExisting()).toBe(true);
    expect(await text(page, '[data-testid=sidebar]')).toMatch(/v1\.1\.1\s*BETA/);
    await page.screenshot(`settings-${scheme}`);
    await page.browser.execute(() => document.querySelector('[data-testid=content]')!.scrollTo(0, 10_000));
    await page.screenshot(`settings-bottom-${scheme}`);
    expect(await page.errors()).toEqual([]);
  });

  it('settings on GNOME under Wayland (dark): the key to add to GNOME, and a permission the desktop has not given', async () => {
    const page = await open('/index.html', {
      colorScheme: 'dark',
      seed: { keyring: KEY, files: { 'global-shortcut.json': { shortcut: 'Alt+Shift+Space' } } },
      setup: (backend) => {
        backend.accessibility = false;
        backend.shortcutMode = { mode: 'command', desktop: 'gnome', program: '/usr/bin/quillo', canAdd: true };
      },
    });
    await clickText(page, 'Settings');
    const add = page.browser.$('button=Add to GNOME Shortcuts');
    await expect.poll(() => add.isExisting()).toBe(true);
    await add.scrollIntoView({ block: 'center' });
    await page.screenshot('settings-gnome-binding-dark');
    await page.browser.execute(() => document.querySelector('[data-testid=content]')!.scrollTo(0, 10_000));
    await expect.poll(() => page.browser.$('span*=Your desktop decides').isExisting()).toBe(true);
    await page.screenshot('settings-permission-wayland-dark');
    expect(await page.errors()).toEqual([]);
  });

  it('settings: Dark paints the page dark; a refused server address shows its message and sends nothing', async () => {
    const page = await open('/index.html', { seed: { keyring: KEY } });
    await clickText(page, 'Settings');
    await clickText(page, 'Dark');
    await expect.poll(() => page.browser.execute(() => document.documentElement.className)).toBe('dark');
    expect(await page.browser.execute(() => getComputedStyle(document.body).backgroundColor)).not.toBe('rgb(255, 255, 255)');

    const field = page.browser.$('input[aria-describedby$="-note"]');
    await field.setValue('http://192.168.1.5:8080');
    await clickText(page, 'Test connection');
    await expect.poll(() => page.browser.$('p*=Only https://').isExisting()).toBe(true);
    expect(await page.fake((b) => b.callsOf('generate_llm').length)).toBe(0);
    expect(await page.fake((b) => b.readFile('settings.json') ?? null)).toBeNull();
  });

  it('update dialog: notes rendered, links leave the window, progress in MB', async () => {
    const page = await open('/index.html', {
      seed: { keyring: KEY },
      setup: (backend) => {
        backend.availableUpdate = {
          currentVersion: '1.1.1',
          version: '1.2.0',
          date: '2026-03-01T00:00:00Z',
          body: '## What is new\n\n- **Faster** start\n- See [the notes](https://example.com/notes)\n\n<script>alert(1)</script>',
          rawJson: {},
        };
        backend.script('updater.download_and_install', (_args, ctx) => {
          const channel = ctx.channel('onEvent');
          channel.send({ event: 'Started', data: { contentLength: 3 * 1024 * 1024 } });
          channel.send({ event: 'Progress', data: { chunkLength: 1024 * 1024 } });
          return new Promise(() => {});
        });
      },
    });
    await expect.poll(() => page.browser.$('[data-testid=update-dialog]').isExisting()).toBe(true);
    expect(await text(page, '[data-testid=update-dialog] h2')).toBe('Update Available');
    expect(await page.browser.$('[data-testid=release-notes] strong').getText()).toBe('Faster');
    expect(await count(page, '[data-testid=release-notes] script')).toBe(0);
    await page.browser.$('a=the notes').click();
    await expect.poll(() => page.fake((b) => b.openedUrls)).toEqual(['https://example.com/notes']);
    await clickText(page, 'Install & Restart');
    await expect.poll(() => text(page, '[data-testid=update-progress]')).toMatch(/Downloading...\s*33%\s*1\.00 MB \/ 3\.00 MB/);
    await page.screenshot('update-dialog-installing');
  });
});

describe('configuration window: one title row, sizes, contrast and glyphs', () => {
  const MANY = {
    prompts: Array.from({ length: 24 }, (_, i) => ({ ...PROMPTS.prompts[1]!, id: `p${i}`, name: `Prompt ${i}`, order: i })),
  };

  it('leaves the title row to the desktop, and opens each page at its top', async () => {
    const page = await open('/index.html', { seed: { keyring: KEY, files: { 'prompts.json': MANY } } });
    // The list holds all 24 and makes the cards of the first screenful.
    const listed = () => page.browser.execute(() => document.querySelector('[data-testid=prompt-list]')?.getAttribute('data-count'));
    await expect.poll(listed).toBe('24');
    expect(await count(page, '[data-testid=prompt-card]')).toBeGreaterThan(0);
    // No strip of its own above the content: the window's header bar is the title row.
    expect(await count(page, '[data-testid=drag-strip]')).toBe(0);
    expect((await rect(page, 'nav button'))!.top).toBeLessThanOrEqual(24);
    expect((await rect(page, 'h1'))!.top).toBeLessThanOrEqual(40);

    const scrolled = () => page.browser.execute(() => document.querySelector('[data-testid=content]')!.scrollTop);
    await page.browser.execute(() => document.querySelector('[data-testid=content]')!.scrollTo(0, 100_000));
    expect(await scrolled()).toBeGreaterThan(300);
    await clickText(page, 'Settings');
    await expect.poll(() => text(page, 'h1')).toBe('Settings');
    expect(await scrolled()).toBe(0);
    await page.browser.execute(() => document.querySelector('[data-testid=content]')!.scrollTo(0, 100_000));
    await clickText(page, 'Prompts');
    await expect.poll(listed).toBe('24');
    expect(await scrolled()).toBe(0);
  });

  it('at the minimum size (700 × 400) every card holds its controls, and the address field keeps its room', async () => {
    const page = await open('/index.html', { viewport: { width: 700, height: 400 }, seed: { keyring: KEY } });
    await clickText(page, 'Settings');
    await expect.poll(() => count(page, '[role=region]')).toBe(7); // System, Shortcuts, Terminals, API, Permissions, Help & Support, Danger Zone
    const outside = await page.browser.execute(() =>
      Array.from(document.querySelectorAll('[role=region]')).flatMap((card) => {
        const box = card.getBoundingClientRect();
        return Array.from(card.querySelectorAll('button, input'))
          .map((control) => ({ control, r: control.getBoundingClientRect() }))
          .filter(({ r }) => r.width > 0 && (r.left < box.left || r.right > box.right))
          .map(({ control }) => `${card.getAttribute('aria-label')}: ${control.textContent || control.getAttribute('aria-label')}`);
      }),
    );
    expect(outside).toEqual([]);
    const address = await page.browser.execute(() => {
      const label = Array.from(document.querySelectorAll('label')).find((l) => l.textContent === 'API base URL')!;
      return document.getElementById(label.htmlFor)!.getBoundingClientRect().width;
    });
    expect(address).toBeGreaterThanOrEqual(256);
    await page.browser.execute(() =>
      document.querySelector('[aria-label="Help & Support"]')!.scrollIntoView({ block: 'center' }),
    );
    await page.screenshot('settings-minimum-size');
  });

  it.each<ColorScheme>(['light', 'dark'])('switches off and the recording ring stand 3:1 against the page (%s)', async (scheme) => {
    const page = await open('/index.html', {
      colorScheme: scheme,
      seed: { keyring: KEY, files: { 'settings.json': { OPENAI_STREAMING_ENABLED: false } } },
    });
    await clickText(page, 'Settings');
    const off = page.browser.$('[role=switch][aria-label="Toggle OpenAI streaming responses"]');
    await expect.poll(() => off.getAttribute('data-state')).toBe('unchecked');
    await off.scrollIntoView({ block: 'center' });
    const spot = (selector: string) =>
      page.browser.execute((s: string) => {
        const r = document.querySelector(s)!.getBoundingClientRect();
        return { x: r.left, y: r.top, width: r.width, height: r.height, dpr: devicePixelRatio };
      }, selector);
    // The track's free end (the thumb sits at the start when off) against the card beside the switch,
    // measured and read together: the page's rows still settle after its data arrives.
    const trackContrast = async () => {
      const track = await spot('[role=switch][aria-label="Toggle OpenAI streaming responses"]');
      const shot = await page.pixels();
      const trackColour = shot.at((track.x + track.width - 4) * track.dpr, (track.y + track.height / 2) * track.dpr);
      const beside = shot.at((track.x - 6) * track.dpr, (track.y + track.height / 2) * track.dpr);
      return { ratio: contrast(trackColour, beside), trackColour, beside };
    };
    await expect.poll(async () => (await trackContrast()).ratio).toBeGreaterThanOrEqual(3);

    const recorder = 'input[readonly][placeholder="Click to set shortcut"]';
    await page.browser.$(recorder).scrollIntoView({ block: 'center' });
    await page.browser.$(recorder).click();
    await expect.poll(() => page.browser.$(recorder).getValue()).toBe('Press keys...');
    // The ring lies outside the field's border box; the card is a few pixels further out.
    // Read until it has faded in: the ring's colour has a transition.
    const ringContrast = async () => {
      const field = await spot(recorder);
      const pixels = await page.pixels();
      const ring = pixels.at((field.x + field.width / 2) * field.dpr, (field.y - 2) * field.dpr);
      const card = pixels.at((field.x + field.width / 2) * field.dpr, (field.y - 8) * field.dpr);
      return contrast(ring, card);
    };
    await expect.poll(ringContrast).toBeGreaterThanOrEqual(3);
    await page.screenshot(`settings-contrast-${scheme}`);
  });

  it('emoji in the texts are drawn in colour, not as empty boxes', async () => {
    const page = await open('/index.html');
    await expect.poll(() => text(page, 'h1')).toBe('Welcome to Quillo');
    await clickText(page, 'How to Get Your OpenAI API Key');
    const bulb = await page.browser.execute(() => {
      const span = Array.from(document.querySelectorAll('span')).find((e) => e.textContent?.startsWith('💡'))!;
      span.scrollIntoView({ block: 'center' });
      const r = span.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height, dpr: devicePixelRatio };
    });
    const coloured = async () => {
      const pixels = await page.pixels();
      let count = 0;
      for (let y = bulb.y; y < bulb.y + bulb.height; y++) {
        for (let x = bulb.x; x < bulb.x + bulb.width; x++) if (saturation(pixels.at(x * bulb.dpr, y * bulb.dpr)) > 80) count++;
      }
      return count;
    };
    // The tip's text is grey: strongly coloured pixels there are the bulb.
    // (The colour font is large: its first use may take a moment to paint.)
    await expect.poll(coloured, { timeout: 30_000 }).toBeGreaterThan(10);
    await page.screenshot('onboarding-emoji');
  });
});
