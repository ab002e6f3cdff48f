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

// Runs in the page: a core that streams its answer in small pieces, 15 ms
// apart, and completes it once the test has set `window.__complete` (a test
// polling a loaded machine could otherwise miss the streaming state).
function streamingCore(backend: FakeBackend) {
  const answer = 'They’re going to the park tomorrow,\nand we will meet them there.';
  backend.script('stream_llm', (_args, ctx) => {
    const channel = ctx.channel('onMessage');
    const pieces = answer.match(/.{1,4}/gsu) ?? [];
    pieces.forEach((delta, i) => setTimeout(() => channel.send({ event: 'Token', data: { delta } }), 15 * (i + 1)));
    const complete = () => {
      if (!(window as { __complete?: boolean }).__complete) return void setTimeout(complete, 15);
      channel.send({
        event: 'Complete',
        data: { text: answer, stats: { tokens: { total: 1234, input: 1000, output: 234 }, duration: 2400 } },
      });
    };
    setTimeout(complete, 15 * (pieces.length + 2));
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
      await page.browser.execute(() => void ((window as { __complete?: boolean }).__complete = true));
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

describe('prompt window keys and text in WebKit', () => {
  it('a Shift+Tab from the keyboard cycles the prompt and leaves the focus in the field', async () => {
    const page = await openPrompt('light', { prompt_id: '', source: 'manual', content: 'Their going.' });
    await expect.poll(() => focusedLabel(page)).toBe('Text');
    await page.browser.execute(() => {
      const seen: string[] = [];
      (window as { __keys?: string[] }).__keys = seen;
      addEventListener('keydown', (e) => seen.push(`${e.key}/${e.code}`), true);
    });
    const picker = () => textOf(page, 'button[aria-label=Prompt]');
    await page.realKeys('shift+Tab');
    const named = () => page.browser.execute(() => (window as { __keys?: string[] }).__keys?.join(' '));
    await expect.poll(picker, { message: `keys as the engine named them: ${await named()}` }).toBe('Fix grammar');
    expect(await focusedLabel(page)).toBe('Text');
    await page.realKeys('shift+Tab');
    await expect.poll(picker).toBe('Make shorter');
    await page.realKeys('shift+Tab');
    await expect.poll(picker).toBe('Fix grammar');
    // Nothing typed next is lost: it lands in the field.
    await page.realKeys('x');
    await expect.poll(() => page.browser.$('textarea[aria-label=Text]').getValue()).toBe('Their going.x');
  });

  /** A core that streams `lines` lines, `interval` ms apart, then completes. */
  const linesCore = (lines: number, interval: number) => ({
    lines,
    interval,
    setup: (backend: FakeBackend) => {
      const { lines: count, interval: every } = (window as unknown as { __STREAM__: { lines: number; interval: number } }).__STREAM__;
      backend.script('stream_llm', (_args, ctx) => {
        const channel = ctx.channel('onMessage');
        const text = Array.from({ length: count }, (_, i) => `Line ${i} of the answer, long enough to read.\n`);
        text.forEach((delta, i) => setTimeout(() => channel.send({ event: 'Token', data: { delta } }), every * (i + 1)));
        setTimeout(
          () =>
            channel.send({
              event: 'Complete',
              data: { text: text.join(''), stats: { tokens: { total: 9, input: 4, output: 5 }, duration: 900 } },
            }),
          every * (count + 2),
        );
        return 'req-lines';
      });
    },
  });

  async function openStreaming(promptId: string, lines: number, interval: number, content = 'Line 0 of the question.') {
    const core = linesCore(lines, interval);
    return open('/prompt.html', {
      seed: { ...SEED, pendingPrompt: { prompt_id: promptId, source: 'clipboard', content } },
      viewport: VIEWPORT,
      beforeLoad: new Function(`window.__STREAM__ = ${JSON.stringify({ lines: core.lines, interval: core.interval })};`) as () => void,
      setup: core.setup,
    });
  }

  const gapToEnd = (page: OpenedPage) =>
    page.browser.execute(() => {
      const s = document.querySelector('[data-testid=result-screen]')!;
      return s.scrollHeight - s.scrollTop - s.clientHeight;
    });
  const answerLength = (page: OpenedPage) =>
    page.browser.execute(() => document.querySelector('[data-testid=answer]')?.textContent?.length ?? 0);

  /**
   * Scrolls the body as a smooth wheel scroll does: a wheel event, then the
   * position moving a few pixels per frame. (MiniBrowser under automation
   * delivers the X server's wheel events to the page but does not scroll.)
   */
  const smoothScroll = (page: OpenedPage, by: number) =>
    page.browser.executeAsync((distance: number, done: () => void) => {
      const s = document.querySelector('[data-testid=result-screen]')!;
      s.dispatchEvent(new WheelEvent('wheel', { deltaY: Math.sign(distance) * 58, bubbles: true }));
      const step = Math.sign(distance) * 8;
      let moved = 0;
      const frame = () => {
        if (Math.abs(moved) >= Math.abs(distance)) return done();
        s.scrollTop += step;
        moved += step;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    }, by);

  it('scrolling up during the stream keeps the reader where they are; back at the end it follows again', async () => {
    const page = await openStreaming('p-short', 400, 40);
    await expect.poll(() => answerLength(page)).toBeGreaterThan(1500);
    await smoothScroll(page, -160);
    const left = await page.browser.execute(() => document.querySelector('[data-testid=result-screen]')!.scrollTop);
    const grown = (await answerLength(page)) + 600;
    await expect.poll(() => answerLength(page)).toBeGreaterThan(grown);
    const now = await page.browser.execute(() => document.querySelector('[data-testid=result-screen]')!.scrollTop);
    expect(Math.abs(now - left), 'the view moved while the user read').toBeLessThan(4);
    expect(await gapToEnd(page)).toBeGreaterThan(40);

    await page.browser.execute(() => {
      const s = document.querySelector('[data-testid=result-screen]')!;
      s.scrollTop = s.scrollHeight;
    });
    const more = (await answerLength(page)) + 300;
    await expect.poll(() => answerLength(page)).toBeGreaterThan(more);
    await expect.poll(() => gapToEnd(page)).toBeLessThan(2);

    // Laid out in blocks, the answer looks as it would in one piece.
    await expect.poll(() => textOf(page, '[data-testid=status]'), { timeout: 30_000 }).toBe('Ready to copy');
    const heights = await page.browser.execute(() => {
      const text = document.querySelector<HTMLElement>('[data-testid=answer-text]')!;
      const twin = document.createElement('div');
      twin.className = text.className;
      twin.textContent = text.textContent;
      text.after(twin);
      const result = { blocks: text.children.length, height: text.offsetHeight, whole: twin.offsetHeight };
      twin.remove();
      return result;
    });
    expect(heights.blocks).toBeGreaterThan(1);
    expect(heights.height).toBe(heights.whole);
  });

  it('lands at the end of the comparison once it replaces the streamed text', async () => {
    // An input the answer shares nothing with: its removed words make the comparison far taller than the stream.
    const page = await openStreaming('p-fix', 60, 10, 'Quite different words stand here instead, and more of them than the answer has.\n'.repeat(150));
    await expect.poll(() => page.browser.$('[data-testid=comparison]').isExisting(), { timeout: 15_000 }).toBe(true);
    await expect.poll(() => gapToEnd(page)).toBeLessThan(2);
  });

  it('the header hides the text scrolled under it; long names and statistics end in an ellipsis', async () => {
    const longName = `A prompt with a very long name ${'that goes on '.repeat(12)}and on`;
    const page = await open('/prompt.html', {
      seed: {
        ...SEED,
        files: { 'prompts.json': { prompts: [{ ...PROMPTS[1]!, name: longName }, PROMPTS[0]!] } },
        pendingPrompt: { prompt_id: 'p-short', source: 'clipboard', content: 'x' },
      },
      viewport: VIEWPORT,
      setup: (backend) => {
        backend.script('stream_llm', (_args, ctx) => {
          const channel = ctx.channel('onMessage');
          const text = 'Ever longer answers fill the window. '.repeat(120);
          setTimeout(
            () =>
              channel.send({
                event: 'Complete',
                data: { text, stats: { tokens: { total: 1234567, input: 1000, output: 1233567 }, duration: 123456 } },
              }),
            20,
          );
          return 'req-long';
        });
      },
    });
    await expect.poll(() => textOf(page, '[data-testid=status]')).toBe('Ready to copy');
    // The text runs under the header: scrolled so a line sits behind the title and the status.
    await page.browser.execute(() => {
      document.querySelector('[data-testid=result-screen]')!.scrollTop = 200;
    });
    const band = await page.browser.execute(() => {
      const title = document.querySelector('[data-testid=result-title]')!.getBoundingClientRect();
      const header = document.querySelector('header')!.getBoundingClientRect();
      return { left: header.left + 4, right: title.right, top: header.top + 1, bottom: header.bottom - 2, dpr: devicePixelRatio };
    });
    const pixels = await page.pixels();
    const background = pixels.at(band.left * band.dpr, band.top * band.dpr);
    let marked = 0;
    for (let y = band.top; y < band.bottom; y += 1) {
      // Only the gaps of the header's own text: its glyphs are where it is dark.
      for (let x = band.left; x < band.right; x += 1) {
        const [r, g, b] = pixels.at(x * band.dpr, y * band.dpr);
        const off = Math.max(Math.abs(r - background[0]), Math.abs(g - background[1]), Math.abs(b - background[2]));
        if (off > 0 && off < 40) marked++;
      }
    }
    // Faint marks are text seen through the header; the header's own text is dark and anti-aliased at its edges only.
    expect(marked, 'pixels of the text beneath showing through the header').toBeLessThan(band.right * 2);
    const style = await page.browser.execute(() => {
      const s = getComputedStyle(document.querySelector('header')!);
      return { background: s.backgroundColor, backdrop: s.getPropertyValue('-webkit-backdrop-filter') || s.getPropertyValue('backdrop-filter') };
    });
    expect(style.background).not.toMatch(/rgba\(.*, 0?\.\d+\)|\/ 0?\.\d+\)/);

    // The block that clips the text: the element itself, or for a button the
    // innermost element holding the name's text.
    const cut = (selector: string) =>
      page.browser.execute((s: string) => {
        const outer = document.querySelector(s)!;
        const element = (Array.from(outer.querySelectorAll('*'))
          .reverse()
          .find((e) => Array.from(e.childNodes).some((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim() !== '')) ??
          outer) as HTMLElement;
        const style = getComputedStyle(element);
        return { overflowing: element.scrollWidth > element.clientWidth, ellipsis: style.textOverflow === 'ellipsis', display: style.display };
      }, selector);
    await page.browser.execute(() => document.querySelector<HTMLElement>('[data-testid=result-screen]')!.scrollTo(0, 0));
    const statusLine = await page.browser.execute(() => {
      const style = getComputedStyle(document.querySelector('[data-testid=status-line]')!);
      return { ellipsis: style.textOverflow === 'ellipsis', display: style.display };
    });
    expect(statusLine.display).not.toBe('flex');
    expect(statusLine.ellipsis).toBe(true);
    await page.screenshot('prompt-result-long-name');

    // The picker on the input screen.
    await page.fake((b) => b.emit('open_prompt', { prompt_id: 'p-short', source: 'manual', content: 'x' }));
    await expect.poll(() => page.browser.$('button[aria-label=Prompt]').isExisting()).toBe(true);
    const picker = await cut('button[aria-label=Prompt]');
    expect(picker).toEqual({ overflowing: true, ellipsis: true, display: expect.not.stringMatching(/flex/) });
    await page.screenshot('prompt-input-long-name');
  });

  it('a total rewrite keeps a visible gap between removed and added words; right-to-left text reads right to left', async () => {
    const answer = 'مرحبا بالعالم، هذا نص عربي.';
    const page = await open('/prompt.html', {
      seed: { ...SEED, pendingPrompt: { prompt_id: 'p-fix', source: 'clipboard', content: 'The cat sat.' } },
      viewport: VIEWPORT,
      setup: (backend) => {
        let run = 0;
        backend.script('stream_llm', (_args, ctx) => {
          const channel = ctx.channel('onMessage');
          const text = run++ === 0 ? 'Owing dogs ran.' : 'مرحبا بالعالم، هذا نص عربي.';
          setTimeout(() => channel.send({ event: 'Complete', data: { text, stats: { tokens: { total: 3, input: 1, output: 2 }, duration: 90 } } }), 20);
          return `req-${run}`;
        });
      },
    });
    await expect.poll(() => page.browser.$('[data-testid=comparison]').isExisting()).toBe(true);
    const edges = await page.browser.execute(() =>
      Array.from(document.querySelectorAll('[data-diff]'), (e) => {
        const r = e.getBoundingClientRect();
        return { kind: e.getAttribute('data-diff'), text: e.textContent, left: r.left, right: r.right };
      }),
    );
    const removed = edges.find((e) => e.text === 'The')!;
    const added = edges.find((e) => e.text === 'Owing')!;
    expect(edges.indexOf(added)).toBe(edges.indexOf(removed) + 1);
    expect(added.left - removed.right, `"The" and "Owing" as laid out: ${JSON.stringify(edges)}`).toBeGreaterThanOrEqual(3);
    await page.screenshot('prompt-result-total-rewrite');

    await page.browser.$('[role=switch]').click();
    await page.browser.keys(['Control', 'Enter']);
    await expect.poll(() => textOf(page, '[data-testid=answer]')).toBe(answer);
    const direction = await page.browser.execute(() => {
      const text = document.querySelector('[data-testid=answer-text]')!;
      const r = text.getBoundingClientRect();
      // The line of text itself (the answer's blocks span the whole width).
      const range = document.createRange();
      range.selectNodeContents(document.createTreeWalker(text, NodeFilter.SHOW_TEXT).nextNode()!);
      const line = range.getBoundingClientRect();
      return { direction: getComputedStyle(text).direction, rightGap: r.right - line.right, leftGap: line.left - r.left };
    });
    expect(direction.direction).toBe('rtl');
    // Set against the right edge, as Arabic is read.
    expect(direction.rightGap).toBeLessThan(2);
    expect(direction.leftGap).toBeGreaterThan(100);
    await page.screenshot('prompt-result-rtl');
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
