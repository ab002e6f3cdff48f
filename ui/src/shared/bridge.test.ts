import { describe, expect, it, vi } from 'vitest';
import { FakeBackend } from '@/testing/fake-bridge';
import { openDocument, openFreshDocument } from '@/testing/documents';

const loadBridge = () => import('@/shared/bridge');

describe('invoke', () => {
  it.each([
    ['an unknown command', 'no_such_command', undefined, 'Unknown command: no_such_command'],
    [
      'a missing argument',
      'register_prompt_shortcut_command',
      { promptId: 'a', shortcut: 'Alt+K' },
      'Command register_prompt_shortcut_command missing required argument useSelectedText',
    ],
    [
      'a mistyped argument',
      'store.get',
      { path: 'a.json', key: 5 },
      'Command store.get: invalid argument key: expected a string, got integer',
    ],
    [
      'a launch-at-login call from the prompt window',
      'autostart.enable',
      undefined,
      'Command autostart.enable is not allowed in window "prompt"',
    ],
  ])('rejects %s with the plain error string', async (_case, cmd, args, error) => {
    const { modules: bridge } = await openFreshDocument('prompt', loadBridge);
    // The cast reaches past the command union on purpose: the native side
    // must be able to refuse a name the union does not know.
    await expect(bridge.invoke(cmd as 'app.version', args as never)).rejects.toBe(error);
  });

  it('answers values, and null (never undefined) for an empty result', async () => {
    const { modules: bridge } = await openFreshDocument('main', loadBridge);
    await expect(bridge.invoke('app.version')).resolves.toBe('1.1.1');
    await expect(bridge.invoke('window.hide')).resolves.toBeNull();
  });

  it.each([
    ['a reply without ok', () => Promise.resolve('{"value":1}'), 'Malformed reply to app.version'],
    ['a reply that is not JSON text', () => Promise.resolve('{"ok":true'), 'Malformed reply to app.version'],
    ['a reply as a value, not text', () => Promise.resolve({ ok: true, value: 1 }), 'Malformed reply to app.version'],
    ['a rejected Error', () => Promise.reject(new Error('handler gone')), 'handler gone'],
    ['a rejected string', () => Promise.reject('refused'), 'refused'],
  ])('turns %s into a plain string rejection', async (_case, postMessage, error) => {
    const { modules: bridge } = await openFreshDocument('main', loadBridge);
    window.webkit!.messageHandlers!.quillo!.postMessage = postMessage;
    await expect(bridge.invoke('app.version')).rejects.toBe(error);
  });

  it('fails clearly outside the application', async () => {
    vi.resetModules();
    delete window.webkit;
    const bridge = await loadBridge();
    await expect(bridge.invoke('app.version')).rejects.toBe(bridge.BRIDGE_UNAVAILABLE);
  });

  it('refuses a message over 1 MiB without running it', async () => {
    const { backend, modules: bridge } = await openFreshDocument('main', loadBridge);
    await bridge.invoke('store.load', { path: 'big.json' });
    const big = 'x'.repeat(1024 * 1024);
    await expect(bridge.invoke('store.set', { path: 'big.json', key: 'k', value: big })).rejects.toMatch(
      /larger than 1 MiB/,
    );
    expect(backend.storeData('big.json')).toEqual({});
  });
});

describe('Channel', () => {
  it('travels as {"__channel__": id} and delivers its messages in order', async () => {
    const { backend, modules: bridge } = await openFreshDocument('prompt', loadBridge);
    backend.script('stream_llm', (_args, ctx) => {
      const channel = ctx.channel('onMessage');
      for (const word of ['a', 'b', 'c']) channel.send({ event: 'Token', data: { text: word } });
      return 'request-1';
    });
    const other = new bridge.Channel<unknown>();
    const received: unknown[] = [];
    const channel = new bridge.Channel<{ data: { text: string } }>((m) => received.push(m.data.text));
    expect(channel.id).not.toBe(other.id);

    const id = await bridge.invoke('stream_llm', {
      apiKey: 'k',
      model: 'm',
      promptTemplate: 'p',
      text: 't',
      // This test's messages are not the model's: only the delivery is under test.
      onMessage: channel as never,
    });
    expect(id).toBe('request-1');
    expect(backend.callsOf('stream_llm')[0]!.args.onMessage).toEqual({ __channel__: channel.id });
    expect(received).toEqual(['a', 'b', 'c']);
  });

  it('keeps messages that arrive before a handler, and drops them once closed', async () => {
    const { backend, doc, modules: bridge } = await openFreshDocument('prompt', loadBridge);
    const channel = new bridge.Channel<number>();
    const sender = backend.channelFor(doc, channel.id);
    sender.send(1);
    sender.send(2);
    const received: number[] = [];
    channel.onmessage = (m) => received.push(m);
    sender.send(3);
    channel.close();
    sender.send(4);
    expect(received).toEqual([1, 2, 3]);
  });
});

describe('events', () => {
  const loadTwo = async () => {
    const backend = new FakeBackend();
    const main = await openDocument(backend, 'main', loadBridge);
    const prompt = await openDocument(backend, 'prompt', loadBridge);
    return { backend, main, prompt };
  };

  it('registers each name once natively and fans out to every local handler', async () => {
    const { backend, modules: bridge } = await openFreshDocument('main', loadBridge);
    const seen: string[] = [];
    const [stopA, stopB] = await Promise.all([
      bridge.listen<{ theme: string }>('theme-changed', (e) => seen.push(`a:${e.payload.theme}`)),
      bridge.listen<{ theme: string }>('theme-changed', (e) => seen.push(`b:${e.payload.theme}`)),
    ]);
    expect(backend.callsOf('event.listen')).toHaveLength(1);

    backend.emit('theme-changed', { theme: 'dark' });
    await stopA();
    expect(backend.callsOf('event.unlisten')).toHaveLength(0);
    backend.emit('theme-changed', { theme: 'light' });
    await stopB();
    await stopB();
    expect(backend.callsOf('event.unlisten')).toHaveLength(1);
    backend.emit('theme-changed', { theme: 'system' });

    expect(seen).toEqual(['a:dark', 'b:dark', 'b:light']);
  });

  it('re-registers after everyone stopped, and a failed listen keeps no handler', async () => {
    const { backend, modules: bridge } = await openFreshDocument('main', loadBridge);
    backend.fail('event.listen', 'bus down');
    const handler = vi.fn();
    await expect(bridge.listen('open_prompt', handler)).rejects.toBe('bus down');
    backend.unscript('event.listen');
    const stop = await bridge.listen('open_prompt', handler);
    const request = (prompt_id: string) => ({ prompt_id, source: 'manual', content: '' });
    backend.emit('open_prompt', request(''));
    await stop();
    await bridge.listen('open_prompt', handler);
    backend.emit('open_prompt', request('x'));
    expect(handler.mock.calls.map(([e]) => e.payload)).toEqual([request(''), request('x')]);
    expect(backend.commandLog((c) => c.startsWith('event.'))).toEqual([
      'event.listen',
      'event.listen',
      'event.unlisten',
      'event.listen',
    ]);
  });

  it('a throwing handler does not keep the event from the others', async () => {
    const { backend, modules: bridge } = await openFreshDocument('main', loadBridge);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    await bridge.listen('quillo://close-requested', () => {
      throw new Error('boom');
    });
    await bridge.listen('quillo://close-requested', after);
    backend.emit('quillo://close-requested');
    expect(after).toHaveBeenCalledOnce();
  });

  it('emit reaches every listening document, emitTo only the target', async () => {
    const { main, prompt } = await loadTwo();
    const got: string[] = [];
    await main.modules.listen('theme-changed', (e) => got.push(`main:${e.payload.theme}`));
    await prompt.modules.listen('theme-changed', (e) => got.push(`prompt:${e.payload.theme}`));

    await prompt.modules.emit('theme-changed', { theme: 'all' });
    await main.modules.emitTo('prompt', 'theme-changed', { theme: 'one' });
    expect(got).toEqual(['main:all', 'prompt:all', 'prompt:one']);
  });
});
