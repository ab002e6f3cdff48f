import { describe, expect, it } from 'vitest';
import type { FakeBackend } from '../src/testing/fake-bridge';
import { browserForFile, type ColorScheme, type OpenedPage } from './browser';

const { open } = browserForFile();

const PROMPTS = [
  { id: 'p-fix', name: 'Fix grammar', prompt: 'Fix the grammar.', order: 0, model: 'gpt-5-nano', showDiff: true },
  { id: 'p-short', name: 'Make shorter', prompt: 'Shorten.', order: 1, model: 'gpt-4.1', showDiff: false },
].map((p) => ({ shortcut: null, provider: 'openai', useSelectedText: true, createdAt: 1, updatedAt: 1, ...p }));

const SEED = {
  files: { 'prompts.json': { prompts: PROMPTS } },
  keyring: { 'openai/quillo': 'sk-test' },
};

// Runs in the page: a core that streams its answer in small pieces, 15 ms apart.
function streamingCore(backend: FakeBackend) {
  const answer = 'They’re going to the park tomorrow,\nand we will meet them there.';
  backend.script('stream_llm', (_args, ctx) => {
    const channel = ctx.channel('onMessage');
    const pieces = answer.match(/.{1,4}/gsu) ?? [];
    pieces.forEach((delta, i) => setTimeout(() => channel.send({ event: 'Token', data: { delta } }), 15 * (i + 1)));
    setTimeout(
      () =>
        channel.send({
          event: 'Complete',
          data: { text: answer, stats: { tokens: { total: 1234, input: 1000, output: 234 }, duration: 2400 } },
        }),
      15 * (pieces.length + 2),
    );
    return 'req-1';
  });
}

const VIEWPORT = { width: 700, height: 450 };

async function openPrompt(colorScheme: ColorScheme, pendingPrompt: unknown): Promise<OpenedPage> {
  return open('/prompt.html', {
    seed: { ...SEED, pendingPrompt: pendingPrompt as never },
    setup: streamingCore,
    colorScheme,
    viewport: VIEWPORT,
  });
}

const rect = (page: OpenedPage, selector: string) =>
  page.browser.execute((s: string) => {
    const r = document.querySelector(s)!.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  }, selector);

const textOf = (page: OpenedPage, selector: string) =>
  page.browser.execute((s: string) => document.querySelector(s)?.textContent ?? null, selector);

const focusedLabel = (page: OpenedPage) =>
  page.browser.execute(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.tagName ?? null);

describe('prompt window in WebKit', () => {
  for (const scheme of ['light', 'dark'] as const) {
    it(`input screen (${scheme}): fills the window, focus in the field, pickers 200 px wide`, async () => {
      const page = await openPrompt(scheme, { prompt_id: '', source: 'manual', content: 'Their going to the park.' });
      const field = page.browser.$('textarea[aria-label=Text]');
      await expect.poll(() => field.getValue()).toBe('Their going to the park.');
      expect(await focusedLabel(page)).toBe('Text');

      const textarea = await rect(page, 'textarea');
      expect(textarea.height).toBeGreaterThanOrEqual(200);
      const [promptPicker, modelPicker] = await page.browser.execute(() =>
        Array.from(document.querySelectorAll('button[role=combobox]'), (b) => b.getBoundingClientRect().width),
      );
      expect(promptPicker).toBe(200);
      expect(modelPicker).toBe(200);
      // Nothing reaches past the window's edge.
      const overflow = await page.browser.execute(() => [
        document.documentElement.scrollWidth - window.innerWidth,
        document.documentElement.scrollHeight - window.innerHeight,
      ]);
      expect(overflow).toEqual([0, 0]);

      // Typing goes to the field.
      await page.browser.keys(' Yes');
      await expect.poll(() => field.getValue()).toBe('Their going to the park. Yes');
      await page.screenshot(`prompt-input-${scheme}`);

      await page.browser.$('button[aria-label=Prompt]').moveTo();
      await expect
        .poll(() => page.browser.execute(() => document.querySelector('[role=tooltip]')?.textContent ?? null))
        .toBe('⇧⇥to cycleCtrl1-9to selectCtrl0to clear');
      await page.screenshot(`prompt-input-hint-${scheme}`);
      expect(await page.errors()).toEqual([]);
    });

    it(`result screen (${scheme}): streams, then the comparison marks added and removed words`, async () => {
      const page = await openPrompt(scheme, { prompt_id: 'p-fix', source: 'clipboard', content: 'Their going to the park tomorow.' });
      const status = page.browser.$('[data-testid=status]');
      await expect.poll(() => status.getText()).toBe('Streaming…');
      await expect.poll(() => status.getText(), { timeout: 15_000 }).toBe('Ready to copy');
      expect(await textOf(page, '[data-testid=result-title]')).toBe('Fix grammar');
      expect(await textOf(page, '[data-testid=stats]')).toBe('1,234 tokens · 2.4s');

      const pieces = await page.browser.execute(() =>
        Array.from(document.querySelectorAll('[data-diff]'), (e) => {
          const style = getComputedStyle(e);
          return { kind: e.getAttribute('data-diff'), text: e.textContent, color: style.color, background: style.backgroundColor };
        }),
      );
      expect(pieces.filter((p) => p.kind === 'removed').map((p) => p.text)).toContain('Their');
      expect(pieces.filter((p) => p.kind === 'added').map((p) => p.text).join('')).toContain('They’re');
      const tone = (kind: string) => pieces.find((p) => p.kind === kind)!;
      const same = tone('same');
      // Green for added, red for removed, each on a tinted background; plain text stays plain.
      expect(hue(tone('added').color)).toBe('green');
      expect(hue(tone('removed').color)).toBe('red');
      expect(tone('added').background).not.toBe(same.background);
      expect(tone('removed').background).not.toBe(same.background);
      await page.screenshot(`prompt-result-diff-${scheme}`);

      await page.browser.$('[role=switch]').click();
      await expect.poll(() => page.browser.$('[data-testid=comparison]').isExisting()).toBe(false);
      await page.screenshot(`prompt-result-${scheme}`);
      expect(await page.errors()).toEqual([]);
    });
  }

  it('shows the spinner, the fallback notice and the error box, styled', async () => {
    const states: [string, (backend: FakeBackend) => void, string][] = [
      [
        'one-shot-waiting',
        (backend) => {
          backend.writeFile('settings.json', { OPENAI_STREAMING_ENABLED: false });
          backend.script('generate_llm', () => new Promise(() => {}));
        },
        'Generating response…',
      ],
      [
        'fallback',
        (backend) => {
          backend.script('stream_llm', (_args, ctx) => {
            const channel = ctx.channel('onMessage');
            setTimeout(() => channel.send({ event: 'Error', data: { error: 'Stream error: connection reset' } }), 20);
            return 'req-f';
          });
          backend.script('generate_llm', () => ({
            text: 'They’re going to the park.',
            stats: { tokens: { total: 42, input: 30, output: 12 }, duration: 800 },
          }));
        },
        'Streaming was unavailable. Switched to standard response.',
      ],
      [
        'error',
        (backend) => {
          backend.script('stream_llm', (_args, ctx) => {
            const channel = ctx.channel('onMessage');
            const error = 'API error (401 Unauthorized): {"error":{"message":"Incorrect API key provided"}}';
            setTimeout(() => channel.send({ event: 'Error', data: { error } }), 20);
            return 'req-e';
          });
        },
        'Something went wrong',
      ],
    ];
    for (const [name, setup, shown] of states) {
      for (const scheme of ['light', 'dark'] as const) {
        const page = await open('/prompt.html', {
          seed: { ...SEED, pendingPrompt: { prompt_id: 'p-short', source: 'clipboard', content: 'Their going.' } },
          setup,
          colorScheme: scheme,
          viewport: VIEWPORT,
        });
        await expect.poll(() => textOf(page, 'main'), { timeout: 10_000 }).toContain(shown);
        await page.screenshot(`prompt-result-${name}-${scheme}`);
      }
    }
  });

  it('keeps the end of a long answer in view while it streams', async () => {
    const page = await open('/prompt.html', {
      seed: { ...SEED, pendingPrompt: { prompt_id: 'p-short', source: 'clipboard', content: 'x' } },
      viewport: VIEWPORT,
      setup: (backend) => {
        backend.script('stream_llm', (_args, ctx) => {
          const channel = ctx.channel('onMessage');
          for (let i = 0; i < 60; i++) {
            setTimeout(() => channel.send({ event: 'Token', data: { delta: `Line ${i}\n` } }), 10 * (i + 1));
          }
          return 'req-long';
        });
      },
    });
    await expect.poll(() => page.browser.$('[data-testid=answer]').getText(), { timeout: 10_000 }).toContain('Line 59');
    const gap = await page.browser.execute(() => {
      const s = document.querySelector('[data-testid=result-screen]')!;
      return s.scrollHeight - s.scrollTop - s.clientHeight;
    });
    expect(gap).toBeLessThan(2);
    // The header stays on top while the body scrolls.
    expect((await rect(page, 'header')).y).toBe(0);
    await page.screenshot('prompt-result-streaming-long');
  });
});

/** The dominant channel of a computed colour ("rgb(...)", "oklch(...)" or "color(srgb ...)"). */
function hue(color: string): 'red' | 'green' | 'other' {
  const rgb = /rgba?\(([\d.]+), ([\d.]+), ([\d.]+)/.exec(color);
  if (rgb) {
    const [r, g, b] = rgb.slice(1).map(Number) as [number, number, number];
    if (g > r && g > b) return 'green';
    if (r > g && r > b) return 'red';
    return 'other';
  }
  const oklch = /oklch\(([\d.]+) ([\d.]+) ([\d.]+)/.exec(color);
  if (oklch) {
    const h = Number(oklch[3]);
    if (h >= 100 && h <= 170) return 'green';
    if (h <= 40 || h >= 340) return 'red';
  }
  return 'other';
}
