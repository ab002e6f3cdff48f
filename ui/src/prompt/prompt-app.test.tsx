import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { FakeBackend, type ChannelSender, type Json } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';

const load = async () => ({
  ...(await import('./prompt-app')),
  ...(await import('@/shared/document-root')),
  ...(await import('./status')),
  ...(await import('@/shared/prompts/prompt-store')),
});

// Loading a document's modules takes seconds on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

const prompt = (id: string, order: number, extra: Record<string, Json> = {}) => ({
  id,
  name: `Prompt ${id}`,
  prompt: `Instruction ${id}`,
  order,
  shortcut: null,
  provider: 'openai',
  model: 'gpt-5-mini',
  showDiff: false,
  useSelectedText: true,
  createdAt: 1,
  updatedAt: 1,
  ...extra,
});

const STATS = { tokens: { total: 1234, input: 1000, output: 234 }, duration: 2400 };

let backend: FakeBackend;

beforeEach(() => {
  backend = new FakeBackend();
  backend.setPassword('openai', 'quillo', 'sk-test');
  backend.writeFile('prompts.json', { prompts: [prompt('a', 0), prompt('b', 1, { model: 'gpt-4.1' }), prompt('c', 2)] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

async function openWindow() {
  const { doc, modules } = await openDocument(backend, 'prompt', load);
  const { DocumentProviders, PromptApp } = modules;
  render(
    <DocumentProviders>
      <PromptApp />
    </DocumentProviders>,
  );
  await waitFor(() => expect(doc.listening.has('open_prompt')).toBe(true));
  return { doc, modules };
}

const openRequest = (request: { prompt_id: string; source: string; content: string; notice?: string }) =>
  act(() => backend.emit('open_prompt', request));

/** stream_llm answers "req-1", then sends the deltas and the end. */
function streams(deltas: string[], stats: Json = STATS) {
  backend.script('stream_llm', (_args, ctx) => {
    const channel = ctx.channel('onMessage');
    setTimeout(() => {
      for (const delta of deltas) channel.send({ event: 'Token', data: { delta } });
      channel.send({ event: 'Complete', data: { text: deltas.join(''), stats } });
    }, 5);
    return 'req-1';
  });
}

/** A stream that stays open; the test sends what it wants. */
function openStream() {
  const control = { channel: undefined as ChannelSender | undefined };
  backend.script('stream_llm', (_args, ctx) => {
    control.channel = ctx.channel('onMessage');
    return 'req-open';
  });
  return control;
}

const status = () => screen.getByTestId('status').textContent;
const field = () => screen.getByLabelText<HTMLTextAreaElement>('Text');
const promptButton = () => screen.getByRole('combobox', { name: 'Prompt' });
const key = (init: KeyboardEventInit) => fireEvent.keyDown(document.activeElement ?? document.body, init);

describe('open requests', () => {
  it('clipboard with a prompt: runs it at once on the captured text and shows the answer', async () => {
    streams(['They’re', ' going']);
    await openWindow();
    const seen: string[] = [];
    const observer = new MutationObserver(() => {
      const now = screen.queryByTestId('status')?.textContent;
      if (now && now !== seen.at(-1)) seen.push(now);
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    openRequest({ prompt_id: 'b', source: 'clipboard', content: 'Their going' });
    await waitFor(() => expect(status()).toBe('Ready to copy'));
    observer.disconnect();
    expect(seen).toEqual(['Running…', 'Streaming…', 'Ready to copy']);
    expect(screen.getByTestId('result-title')).toHaveTextContent('Prompt b');
    expect(screen.getByTestId('answer')).toHaveTextContent('They’re going');
    expect(screen.getByTestId('stats')).toHaveTextContent('1,234 tokens · 2.4s');
    expect(backend.callsOf('stream_llm').map((c) => c.args)).toEqual([
      expect.objectContaining({ apiKey: 'sk-test', model: 'gpt-4.1', promptTemplate: 'Instruction b', text: 'Their going' }),
    ]);
  });

  it.each([
    ['manual with a prompt', { prompt_id: 'b', source: 'manual', content: 'typed' }, 'typed', 'Prompt b'],
    ['clipboard without a prompt', { prompt_id: '', source: 'clipboard', content: 'captured' }, 'captured', 'No prompt'],
    ['clipboard with a prompt that is gone: the text is dropped', { prompt_id: 'zz', source: 'clipboard', content: 'lost' }, '', 'No prompt'],
    // The selection could not be read: nothing to run on, whatever the prompt.
    [
      'clipboard with a prompt, selection unreadable',
      { prompt_id: 'b', source: 'clipboard', content: '', notice: 'Quillo could not read the selection from this application; paste or type the text' },
      '',
      'Prompt b',
    ],
  ])('%s: the input screen, no run', async (_case, request, text, chosen) => {
    await openWindow();
    openRequest(request);
    await waitFor(() => expect(promptButton()).toHaveTextContent(chosen));
    expect(field().value).toBe(text);
    expect(field()).toHaveFocus();
    expect(screen.queryByTestId('capture-notice')?.textContent ?? null).toBe(
      'notice' in request ? request.notice : null,
    );
    expect(backend.callsOf('stream_llm')).toEqual([]);
  });

  it('a prompt created in the other window since the list was last read still runs', async () => {
    streams(['ok']);
    await openWindow();
    await waitFor(() => expect(screen.queryByText('x')).toBeNull());
    const { modules: main } = await openDocument(backend, 'main', () => import('@/shared/prompts/prompt-store'));
    const fresh = await main.PromptStore.getInstance().createPrompt({
      name: 'Fresh',
      prompt: 'Fresh instruction',
      shortcut: null,
      provider: 'openai',
      model: 'gpt-5-nano',
      showDiff: false,
      useSelectedText: true,
    });
    openRequest({ prompt_id: fresh.id, source: 'clipboard', content: 'text' });
    await waitFor(() => expect(status()).toBe('Ready to copy'));
    expect(backend.callsOf('stream_llm')[0]!.args.promptTemplate).toBe('Fresh instruction');
  });

  it('the same prompt again while its result is shown runs again on the new text', async () => {
    streams(['first']);
    await openWindow();
    openRequest({ prompt_id: 'a', source: 'clipboard', content: 'one' });
    await waitFor(() => expect(status()).toBe('Ready to copy'));
    streams(['second']);
    openRequest({ prompt_id: 'a', source: 'clipboard', content: 'two' });
    await waitFor(() => expect(screen.getByTestId('answer')).toHaveTextContent('second'));
    expect(backend.callsOf('stream_llm').map((c) => c.args.text)).toEqual(['one', 'two']);
  });

  it('a request delivered by its event is taken, so a reloaded page does not run it again', async () => {
    streams(['once']);
    await openWindow();
    const request = { prompt_id: 'a', source: 'clipboard', content: 'one' };
    // As the core does: the request is kept for a page not yet listening, then sent.
    backend.pendingPrompt = request;
    openRequest(request);
    await waitFor(() => expect(status()).toBe('Ready to copy'));
    await waitFor(() => expect(backend.pendingPrompt).toBeNull());
    cleanup();
    await openWindow(); // the page again, as after its web process died
    await waitFor(() => expect(backend.callsOf('take_pending_prompt').length).toBeGreaterThanOrEqual(2));
    expect(backend.callsOf('stream_llm')).toHaveLength(1);
  });

  it('takes the request that came before the document was ready', async () => {
    streams(['early']);
    backend.pendingPrompt = { prompt_id: 'a', source: 'clipboard', content: 'before' };
    await openWindow();
    await waitFor(() => expect(status()).toBe('Ready to copy'));
    expect(backend.callsOf('stream_llm')[0]!.args.text).toBe('before');
  });
});

describe('input screen', () => {
  it('Control+digit chooses by position, Shift+Tab cycles, Control+0 clears, Control+Enter sends the text as typed', async () => {
    streams(['done']);
    await openWindow();
    openRequest({ prompt_id: '', source: 'manual', content: '' });
    await waitFor(() => expect(field()).toHaveFocus());
    key({ key: '2', code: 'Digit2', ctrlKey: true });
    expect(promptButton()).toHaveTextContent('Prompt b');
    key({ key: 'Tab', shiftKey: true });
    expect(promptButton()).toHaveTextContent('Prompt c');
    key({ key: 'Tab', shiftKey: true });
    expect(promptButton()).toHaveTextContent('Prompt a');
    key({ key: '5', code: 'Digit5', ctrlKey: true });
    expect(promptButton()).toHaveTextContent('Prompt a');
    key({ key: '0', code: 'Digit0', ctrlKey: true });
    expect(promptButton()).toHaveTextContent('No prompt');

    key({ key: 'Enter', ctrlKey: true });
    expect(backend.callsOf('stream_llm')).toEqual([]);
    fireEvent.change(field(), { target: { value: '  spaced  ' } });
    key({ key: '1', code: 'Digit1', ctrlKey: true });
    key({ key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(status()).toBe('Ready to copy'));
    expect(backend.callsOf('stream_llm')[0]!.args).toMatchObject({ text: '  spaced  ', promptTemplate: 'Instruction a' });
  });

  it('Control+Shift+7 opens the model picker and does not choose the seventh prompt', async () => {
    backend.writeFile('prompts.json', { prompts: Array.from({ length: 8 }, (_, i) => prompt(`p${i + 1}`, i)) });
    await openWindow();
    openRequest({ prompt_id: '', source: 'manual', content: 'x' });
    await waitFor(() => expect(field()).toHaveFocus());
    key({ key: '&', code: 'Digit7', ctrlKey: true, shiftKey: true });
    await waitFor(() => expect(screen.getByPlaceholderText('Search model...')).toBeInTheDocument());
    expect(promptButton()).toHaveTextContent('No prompt');
  });

  it('Escape gives the focus back and hides, without waiting for the focus', async () => {
    const { doc } = await openWindow();
    openRequest({ prompt_id: '', source: 'manual', content: 'x' });
    await waitFor(() => expect(field()).toHaveFocus());
    key({ key: 'Escape' });
    await waitFor(() => expect(doc.visible).toBe(false));
    expect(backend.commandLog((c) => ['restore_previous_focus', 'window.hide'].includes(c))).toEqual([
      'restore_previous_focus',
      'window.hide',
    ]);
    expect(screen.queryByTestId('input-screen')).toBeNull();
  });
});

describe('result screen', () => {
  it('Escape while streaming cancels the request, gives the focus back, then hides', async () => {
    const stream = openStream();
    const { doc } = await openWindow();
    openRequest({ prompt_id: 'a', source: 'clipboard', content: 'text' });
    await waitFor(() => expect(stream.channel).toBeDefined());
    act(() => stream.channel!.send({ event: 'Token', data: { delta: 'part' } }));
    await waitFor(() => expect(status()).toBe('Streaming…'));
    // Every screen shown until the window is hidden.
    const shown: string[] = [];
    const watch = new MutationObserver(() => {
      for (const id of ['input-screen', 'result-screen']) if (screen.queryByTestId(id)) shown.push(id);
    });
    watch.observe(document.body, { subtree: true, childList: true });
    key({ key: 'Escape' });
    await waitFor(() => expect(doc.visible).toBe(false));
    watch.disconnect();
    // The cancelled run does not bring up the input screen while the window goes.
    expect(shown).not.toContain('input-screen');
    expect(backend.commandLog((c) => ['cancel_llm', 'restore_previous_focus', 'window.hide'].includes(c))).toEqual([
      'cancel_llm',
      'restore_previous_focus',
      'window.hide',
    ]);
    expect(backend.callsOf('cancel_llm')[0]!.args).toEqual({ requestId: 'req-open' });
    // What the cancelled stream still sends never shows.
    act(() => stream.channel!.send({ event: 'Token', data: { delta: ' late' } }));
    expect(screen.queryByTestId('result-screen')).toBeNull();
  });

  it.each([
    ['Shift+Enter pastes', { key: 'Enter', shiftKey: true }, ['clipboard.write_text', 'restore_previous_focus', 'simulate_paste_command', 'window.hide']],
    ['Enter copies', { key: 'Enter' }, ['clipboard.write_text', 'restore_previous_focus', 'window.hide']],
  ])('%s: clipboard, focus back, then hide, in that order', async (_case, press, order) => {
    streams(['Answer']);
    const { doc } = await openWindow();
    openRequest({ prompt_id: 'a', source: 'clipboard', content: 'text' });
    await waitFor(() => expect(status()).toBe('Ready to copy'));
    key(press);
    await waitFor(() => expect(doc.visible).toBe(false));
    expect(backend.commandLog((c) => order.includes(c) || c === 'simulate_paste_command')).toEqual(order);
    expect(backend.clipboard).toBe('Answer');
  });

  it('a paste the core refuses shows its reason, then hides; the answer was passed along', async () => {
    streams(['Answer']);
    backend.fail('simulate_paste_command', 'Copied — the selection was cleared; paste where you want it');
    const { doc } = await openWindow();
    openRequest({ prompt_id: 'a', source: 'clipboard', content: 'text' });
    await waitFor(() => expect(status()).toBe('Ready to copy'));
    key({ key: 'Enter', shiftKey: true });
    expect(await screen.findByText('Copied — the selection was cleared; paste where you want it')).toBeInTheDocument();
    expect(doc.visible).toBe(true);
    await waitFor(() => expect(doc.visible).toBe(false), { timeout: 5000 });
    expect(backend.callsOf('simulate_paste_command')[0]!.args).toEqual({ text: 'Answer' });
    expect(backend.clipboard).toBe('Answer');
  });

  it('a failed clipboard write keeps the window open and sends nothing else', async () => {
    streams(['Answer']);
    backend.fail('clipboard.write_text', 'no clipboard');
    const { doc } = await openWindow();
    openRequest({ prompt_id: 'a', source: 'clipboard', content: 'text' });
    await waitFor(() => expect(status()).toBe('Ready to copy'));
    key({ key: 'Enter', shiftKey: true });
    await waitFor(() => expect(backend.callsOf('clipboard.write_text')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(doc.visible).toBe(true);
    expect(backend.commandLog((c) => ['restore_previous_focus', 'simulate_paste_command', 'window.hide'].includes(c))).toEqual([]);
  });

  it('an empty answer from an open request goes back to the input screen; from Send it stays on "Waiting"', async () => {
    streams([], { tokens: { total: 0, input: 0, output: 0 }, duration: 100 });
    await openWindow();
    openRequest({ prompt_id: 'a', source: 'clipboard', content: 'text' });
    await waitFor(() => expect(screen.getByTestId('input-screen')).toBeInTheDocument());
    fireEvent.change(field(), { target: { value: 'typed' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => expect(status()).toBe('Waiting'));
    expect(screen.getByTestId('stats')).toHaveTextContent('0 tokens · 0.1s');
  });

  it('a 401 shows the red box with the core text and "Error"', async () => {
    backend.script('stream_llm', (_args, ctx) => {
      const channel = ctx.channel('onMessage');
      setTimeout(() => channel.send({ event: 'Error', data: { error: 'API error (401 Unauthorized): bad key' } }), 5);
      return 'req-1';
    });
    await openWindow();
    openRequest({ prompt_id: 'a', source: 'clipboard', content: 'text' });
    await waitFor(() => expect(status()).toBe('Error'));
    expect(screen.getByRole('alert')).toHaveTextContent('Something went wrongAPI error (401 Unauthorized): bad key');
  });

  it('"Show diff" with a prompt chosen stores the prompt’s choice and shows the comparison', async () => {
    streams(['They are going']);
    await openWindow();
    openRequest({ prompt_id: 'a', source: 'clipboard', content: 'Their going' });
    await waitFor(() => expect(status()).toBe('Ready to copy'));
    fireEvent.click(screen.getByRole('switch'));
    await waitFor(() => expect(screen.getByTestId('comparison')).toBeInTheDocument());
    const pieces = [...screen.getByTestId('comparison').querySelectorAll('[data-diff]')].map((p) => [
      p.getAttribute('data-diff'),
      p.textContent,
    ]);
    expect(pieces).toEqual([
      ['removed', 'Their'],
      ['added', 'They are'],
      ['same', ' going'],
    ]);
    await waitFor(() =>
      expect((backend.readFile('prompts.json') as { prompts: { id: string; showDiff: boolean }[] }).prompts.find((p) => p.id === 'a')!.showDiff).toBe(true),
    );
  });
});

describe('the window', () => {
  it('moves when its background is dragged, not when a field or button is', async () => {
    await openWindow();
    openRequest({ prompt_id: '', source: 'manual', content: '' });
    await waitFor(() => expect(field()).toHaveFocus());
    fireEvent.mouseDown(field());
    fireEvent.mouseDown(promptButton());
    expect(backend.callsOf('window.start_dragging')).toEqual([]);
    fireEvent.mouseDown(field().parentElement!);
    fireEvent.mouseDown(screen.getByRole('contentinfo'));
    await waitFor(() => expect(backend.callsOf('window.start_dragging')).toHaveLength(2));
  });

  it('a second open request while the input screen is up brings the focus back to the field', async () => {
    await openWindow();
    openRequest({ prompt_id: '', source: 'manual', content: 'first' });
    await waitFor(() => expect(field()).toHaveFocus());
    act(() => promptButton().focus());
    openRequest({ prompt_id: 'a', source: 'manual', content: 'second' });
    await waitFor(() => expect(field()).toHaveFocus());
    expect(field().value).toBe('second');
  });

  it('hides instead of closing when asked to close', async () => {
    const { doc } = await openWindow();
    openRequest({ prompt_id: '', source: 'manual', content: '' });
    await waitFor(() => expect(doc.interceptClose).toBe(true));
    await waitFor(() => expect(doc.listening.has('quillo://close-requested')).toBe(true));
    act(() => backend.emit('quillo://close-requested'));
    await waitFor(() => expect(doc.visible).toBe(false));
  });

  it('shows only the failure text when the prompt list cannot be read', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { modules } = await openWindow();
      // The store itself never fails a read (it answers an empty list), so the cache's own read fails here.
      vi.spyOn(modules.PromptStore.prototype, 'getAllPrompts').mockRejectedValue(new Error('broken'));
      openRequest({ prompt_id: '', source: 'manual', content: '' });
      // The cache retries a failed read before it shows the error.
      await act(() => vi.advanceTimersByTimeAsync(10_000));
      await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(modules.LIST_FAILED));
      expect(screen.queryByTestId('input-screen')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['en-US', '1,234 tokens · 2.4s'],
    ['de-DE', '1.234 tokens · 2,4s'],
  ])('statistics in the %s locale read %s', async (locale, text) => {
    const { modules } = await openDocument(backend, 'prompt', load);
    expect(modules.formatStats(STATS, locale)).toBe(text);
  });
});
