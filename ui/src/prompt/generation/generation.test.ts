import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBackend, type ChannelSender, type Json } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';
import type { GenerationRunner, GenerationState, RunInput } from './generation';

const load = () => import('./generation');
type Module = Awaited<ReturnType<typeof load>>;

const STATS = { tokens: { total: 12, input: 8, output: 4 }, duration: 2400 };
const ONE_SHOT_STATS = { tokens: { total: 30, input: 20, output: 10 }, duration: 900 };

const token = (delta: string) => ({ event: 'Token', data: { delta } });
const complete = (text: string, stats = STATS) => ({ event: 'Complete', data: { text, stats } });
const streamError = (error: string) => ({ event: 'Error', data: { error } });

const INPUT: RunInput = {
  text: 'Their going',
  promptTemplate: 'Fix the grammar.',
  provider: 'openai',
  model: 'gpt-5-nano',
  streamingPreferred: true,
};

interface Row {
  name: string;
  streaming: boolean;
  stream?: Json[];
  oneShot?: Json;
  oneShotError?: string;
  result?: string;
  error?: string;
  streamed: string;
  stats?: Json;
  notice?: boolean;
  commands: string[];
}

let backend: FakeBackend;
let mod: Module;

beforeEach(async () => {
  backend = new FakeBackend();
  backend.setPassword('openai', 'quillo', 'sk-test');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  ({ modules: mod } = await openDocument(backend, 'prompt', load));
});

/** Every state the runner passed through, in order. */
function record(runner: GenerationRunner): GenerationState[] {
  const seen: GenerationState[] = [];
  runner.subscribe(() => seen.push(runner.getState()));
  return seen;
}

/** stream_llm answers "req-1" and then sends the messages, as the core does. */
function scriptStream(messages: Json[]): void {
  backend.script('stream_llm', (_args, ctx) => {
    const channel = ctx.channel('onMessage');
    setTimeout(() => messages.forEach((m) => channel.send(m)), 0);
    return 'req-1';
  });
}

/** stream_llm whose answer and messages the test sends when it wants. */
function controlStream() {
  const control = { channel: undefined as ChannelSender | undefined, answer: (_id: string) => {} };
  backend.script('stream_llm', (_args, ctx) => {
    control.channel = ctx.channel('onMessage');
    return new Promise<string>((resolve) => (control.answer = resolve));
  });
  return control;
}

function controlOneShot() {
  const control = { answer: (_value: Json) => {} };
  backend.script('generate_llm', () => new Promise((resolve) => (control.answer = resolve)));
  return control;
}

const settled = (runner: GenerationRunner) =>
  vi.waitFor(() => {
    if (runner.getState().loading) throw new Error('still running');
  });

const generationCommands = () =>
  backend.commandLog((cmd) => ['stream_llm', 'generate_llm', 'cancel_llm'].includes(cmd));

describe('generation runner', () => {
  it.each<Row>([
    {
      name: 'stream ok: deltas in order, empty ones add nothing, then the answer and its stats',
      streaming: true,
      stream: [token('They'), token(''), token("'re going"), complete("They're going")],
      result: "They're going",
      streamed: "They're going",
      stats: STATS,
      commands: ['stream_llm'],
    },
    ...['API error (403 Forbidden): not allowed', 'Stream error: connection reset', 'Model cannot STREAM here'].map(
      (error) => ({
        name: `stream error "${error}" falls back to one piece with the notice`,
        streaming: true,
        stream: [token('partial'), streamError(error)],
        oneShot: { text: 'One piece', stats: ONE_SHOT_STATS },
        result: 'One piece',
        streamed: '',
        stats: ONE_SHOT_STATS,
        notice: true,
        commands: ['stream_llm', 'generate_llm'],
      }),
    ),
    {
      name: 'a 401 without the word ends in the error with the core text',
      streaming: true,
      stream: [streamError('API error (401 Unauthorized): {"error":"invalid key"}')],
      error: 'API error (401 Unauthorized): {"error":"invalid key"}',
      streamed: '',
      commands: ['stream_llm'],
    },
    {
      name: 'a failure that mentions cancelling reads "Request cancelled" and does not fall back',
      streaming: true,
      stream: [streamError('Stream was cancelled upstream')],
      error: 'Request cancelled',
      streamed: '',
      commands: ['stream_llm'],
    },
    {
      name: 'streaming not preferred: one piece directly',
      streaming: false,
      oneShot: { text: 'Direct', stats: ONE_SHOT_STATS },
      result: 'Direct',
      streamed: '',
      stats: ONE_SHOT_STATS,
      commands: ['generate_llm'],
    },
    {
      name: 'one piece failing keeps the core text',
      streaming: false,
      oneShotError: 'Request failed: Could not connect to server',
      error: 'Request failed: Could not connect to server',
      streamed: '',
      commands: ['generate_llm'],
    },
  ])('$name', async (row) => {
    if (row.stream) scriptStream(row.stream);
    if (row.oneShot) backend.script('generate_llm', () => row.oneShot);
    if (row.oneShotError) backend.fail('generate_llm', row.oneShotError);
    const runner = new mod.GenerationRunner();
    const states = record(runner);

    runner.execute({ ...INPUT, streamingPreferred: row.streaming });
    expect(runner.getState()).toMatchObject({ loading: true, generating: true, result: undefined, error: undefined });
    await settled(runner);

    expect(runner.getState()).toEqual({
      ...mod.IDLE,
      result: row.result,
      error: row.error,
      streamedText: row.streamed,
      stats: row.stats,
      fallbackNotice: row.notice ? mod.FALLBACK_NOTICE : undefined,
    });
    expect(generationCommands()).toEqual(row.commands);
    if (!row.streaming) expect(states.some((s) => s.streaming)).toBe(false);
    if (row.notice) {
      // The notice is up, the partial text gone, while the one piece is awaited.
      const waiting = states.find((s) => s.fallbackNotice && s.generating);
      expect(waiting).toMatchObject({ streaming: false, streamedText: '' });
    }
    const stream = backend.callsOf('stream_llm')[0] ?? backend.callsOf('generate_llm')[0]!;
    expect(stream.args).toMatchObject({ apiKey: 'sk-test', model: 'gpt-5-nano', promptTemplate: 'Fix the grammar.', text: 'Their going' });
  });

  it('fails with "API Key is required" before any command when the keyring has no key', async () => {
    backend.keyring.clear();
    const runner = new mod.GenerationRunner();
    runner.execute(INPUT);
    await settled(runner);
    expect(runner.getState().error).toBe('API Key is required');
    expect(generationCommands()).toEqual([]);
  });

  it('shows the streamed pieces once per frame, keeps the request id until the end, and ends with every piece', async () => {
    const frames: (() => void)[] = [];
    const runner = new mod.GenerationRunner((flush) => {
      frames.push(flush);
      return () => frames.splice(frames.indexOf(flush) >>> 0, 1);
    });
    const core = controlStream();
    runner.execute(INPUT);
    await vi.waitFor(() => expect(core.channel).toBeDefined());
    const seen = record(runner);
    core.channel!.send(token('He'));
    core.channel!.send(token('l'));
    // However many pieces come within a frame, the screen hears of them once.
    expect(mod.displayText(runner.getState())).toBe('');
    expect(frames).toHaveLength(1);
    frames.shift()!();
    expect(mod.displayText(runner.getState())).toBe('Hel');
    expect(seen.map((s) => s.streamedText)).toEqual(['Hel']);
    core.answer('req-9');
    await vi.waitFor(() => expect(runner.getState().requestId).toBe('req-9'));
    core.channel!.send(token('l'));
    core.channel!.send(token('o'));
    expect(runner.getState()).toMatchObject({ streaming: true, generating: true, streamedText: 'Hel' });
    // The end comes before the next frame: it brings the last pieces with it.
    core.channel!.send(complete('Hello'));
    expect(frames).toHaveLength(0);
    expect(runner.getState()).toMatchObject({ streaming: false, generating: false, requestId: undefined, streamedText: 'Hello' });
    await settled(runner);
    expect(runner.getState()).toMatchObject({ result: 'Hello', stats: STATS });
  });

  describe('cancel', () => {
    it('mid-stream: sends cancel_llm with the id, resets at once, and ignores what the stream sends after', async () => {
      const core = controlStream();
      const runner = new mod.GenerationRunner();
      runner.execute(INPUT);
      await vi.waitFor(() => expect(core.channel).toBeDefined());
      core.answer('req-7');
      core.channel!.send(token('Hel'));
      await vi.waitFor(() => expect(runner.getState().requestId).toBe('req-7'));

      const cancelled = runner.cancel();
      expect(runner.getState()).toEqual(mod.IDLE);
      await cancelled;
      expect(backend.callsOf('cancel_llm').map((c) => c.args)).toEqual([{ requestId: 'req-7' }]);
      core.channel!.send(token('lo'));
      core.channel!.send(streamError('Request cancelled'));
      await new Promise((r) => setTimeout(r, 10));
      expect(runner.getState()).toEqual(mod.IDLE);
    });

    it('before the id is known: nothing goes to the core then; the id, once it comes, is cancelled', async () => {
      const core = controlStream();
      const runner = new mod.GenerationRunner();
      runner.execute(INPUT);
      await vi.waitFor(() => expect(core.channel).toBeDefined());
      await runner.cancel();
      expect(runner.getState()).toEqual(mod.IDLE);
      expect(backend.callsOf('cancel_llm')).toEqual([]);

      core.answer('req-late');
      await vi.waitFor(() => expect(backend.callsOf('cancel_llm').map((c) => c.args)).toEqual([{ requestId: 'req-late' }]));
      core.channel!.send(token('ignored'));
      expect(runner.getState()).toEqual(mod.IDLE);
      expect(console.error).not.toHaveBeenCalled();
    });

    it('during a one-piece run: nothing goes to the core and the late answer is ignored', async () => {
      const core = controlOneShot();
      const runner = new mod.GenerationRunner();
      runner.execute({ ...INPUT, streamingPreferred: false });
      await vi.waitFor(() => expect(backend.callsOf('generate_llm')).toHaveLength(1));
      await runner.cancel();
      core.answer({ text: 'late', stats: ONE_SHOT_STATS });
      await new Promise((r) => setTimeout(r, 10));
      expect(runner.getState()).toEqual(mod.IDLE);
      expect(backend.callsOf('cancel_llm')).toEqual([]);
    });

    it('logs a refused cancel and still resets', async () => {
      const core = controlStream();
      backend.fail('cancel_llm', 'Request not found');
      const runner = new mod.GenerationRunner();
      runner.execute(INPUT);
      await vi.waitFor(() => expect(core.channel).toBeDefined());
      core.answer('req-3');
      await vi.waitFor(() => expect(runner.getState().requestId).toBe('req-3'));
      await runner.cancel();
      expect(runner.getState()).toEqual(mod.IDLE);
      expect(console.error).toHaveBeenCalledWith('Failed to cancel request:', 'Request not found');
    });
  });

  it('a newer run cancels the older stream and never sees its messages or outcome', async () => {
    const first = controlStream();
    const runner = new mod.GenerationRunner();
    runner.execute(INPUT);
    await vi.waitFor(() => expect(first.channel).toBeDefined());
    const oldChannel = first.channel!;
    first.answer('req-old');

    scriptStream([token('new'), complete('new')]);
    runner.execute({ ...INPUT, text: 'second' });
    oldChannel.send(token('old'));
    oldChannel.send(complete('old'));
    await settled(runner);
    expect(runner.getState()).toMatchObject({ result: 'new', streamedText: 'new' });
    await vi.waitFor(() => expect(backend.callsOf('cancel_llm').map((c) => c.args)).toEqual([{ requestId: 'req-old' }]));
  });
});
