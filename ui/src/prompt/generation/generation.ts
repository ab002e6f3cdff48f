// One generation at a time for the prompt window: reads the API key, streams
// through the core (falling back to one answer in one piece when streaming is
// unavailable) or asks for one piece directly, and can cancel. The screen
// renders the snapshot; nothing here throws at it.
import { Channel, invoke, rejectionText } from '@/shared/bridge';
import type { ArgsOf } from '@/shared/commands';
import { getApiKey } from '@/shared/settings/api-key';
import { STREAM_FLUSH_BACKSTOP_MS } from '../timing';
import type { GenerationStats, StreamMessage } from '@/shared/wire/generation';

export const API_KEY_REQUIRED = 'API Key is required';
export const REQUEST_CANCELLED = 'Request cancelled';
export const FALLBACK_NOTICE = 'Streaming was unavailable. Switched to standard response.';

export interface RunInput {
  text: string;
  /** The prompt's instruction; empty when no prompt is chosen. */
  promptTemplate: string;
  provider: string;
  model: string;
  streamingPreferred: boolean;
}

export interface GenerationState {
  /** A run is in progress. */
  loading: boolean;
  /** The run is a stream that has not ended. */
  streaming: boolean;
  /** The run has not ended (from the key read on, on both paths). */
  generating: boolean;
  streamedText: string;
  /** The answer of the last successful run. */
  result: string | undefined;
  /** The failure of the last run, as text. */
  error: string | undefined;
  stats: GenerationStats | undefined;
  fallbackNotice: string | undefined;
  /** Known once stream_llm has answered, until the stream ends. */
  requestId: string | undefined;
}

export const IDLE: GenerationState = Object.freeze({
  loading: false,
  streaming: false,
  generating: false,
  streamedText: '',
  result: undefined,
  error: undefined,
  stats: undefined,
  fallbackNotice: undefined,
  requestId: undefined,
});

/** What the screen shows: the growing text while streaming, else the answer. */
export function displayText(state: GenerationState): string {
  if (state.streaming) return state.streamedText;
  return state.result ?? state.streamedText;
}

/** A failure as the user reads it: the core's plain text, or an error's message. */
export function failureText(failure: unknown): string {
  const text = rejectionText(failure);
  return text.includes('cancelled') ? REQUEST_CANCELLED : text;
}

/** A failed stream is retried in one piece when the server refused streaming. */
export function fallbackApplies(failure: unknown): boolean {
  const text = rejectionText(failure);
  if (text.includes('cancelled')) return false;
  return text.includes('403') || text.toLowerCase().includes('stream');
}

type Listener = () => void;

/** Runs `flush` once, at the next animation frame (or the backstop, whichever comes first); returns its cancel. */
export type FrameScheduler = (flush: () => void) => () => void;

export const nextFrame: FrameScheduler = (flush) => {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(backstop);
    flush();
  };
  // A hidden page gets no frames; the backstop keeps the text moving there.
  const frame = requestAnimationFrame(once);
  const backstop = setTimeout(once, STREAM_FLUSH_BACKSTOP_MS);
  return () => {
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(backstop);
  };
};

export class GenerationRunner {
  #state: GenerationState = IDLE;
  readonly #listeners = new Set<Listener>();
  // Every run and every cancel takes a new number; a run whose number is no
  // longer current is stale, and nothing it receives reaches the state.
  #current = 0;
  #closeChannel: (() => void) | undefined;
  // A fast stream sends far more pieces than the screen can show: they are
  // gathered here and reach the state (and the screen) once per frame, so
  // the page's work per piece stays constant however long the answer grows.
  #pendingDeltas: string[] = [];
  #cancelFlush: (() => void) | undefined;
  readonly #schedule: FrameScheduler;

  constructor(schedule: FrameScheduler = nextFrame) {
    this.#schedule = schedule;
  }

  getState = (): GenerationState => this.#state;

  subscribe = (listener: Listener): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };

  /**
   * Starts a run; returns at once. The outcome shows in the state. A stream
   * still running is cancelled first: only one run is tracked.
   */
  execute(input: RunInput): void {
    const previous = this.#retire();
    if (previous) void cancelRequest(previous);
    const run = this.#current;
    this.#set({ ...IDLE, loading: true, generating: true });
    this.#perform(run, input).then(
      (text) => this.#finish(run, { result: text }),
      (failure: unknown) => this.#finish(run, { error: failureText(failure) }),
    );
  }

  /**
   * Forgets the current run at once; a stream whose id is known is cancelled
   * in the core. Resolves once the core has answered the cancel. With
   * `keepShown`, the state stays as it is (nothing of the run reaches it any
   * more) for a screen about to go: a window closing does not first redraw
   * itself empty, which would hold up its closing; the next cancel or run
   * clears it.
   */
  async cancel({ keepShown = false }: { keepShown?: boolean } = {}): Promise<void> {
    const requestId = this.#retire();
    if (keepShown) this.#state = { ...this.#state, requestId: undefined };
    else this.#set(IDLE);
    if (requestId) await cancelRequest(requestId);
  }

  /** Makes the current run stale; returns the id of its stream, if known. */
  #retire(): string | undefined {
    this.#current++;
    this.#closeChannel?.();
    this.#closeChannel = undefined;
    this.#dropDeltas();
    return this.#state.requestId;
  }

  #appendDelta(delta: string): void {
    this.#pendingDeltas.push(delta);
    this.#cancelFlush ??= this.#schedule(() => {
      this.#cancelFlush = undefined;
      this.#set(this.#takeDeltas());
    });
  }

  /** The gathered pieces as a change of the streamed text (none when there are none). */
  #takeDeltas(): Partial<GenerationState> {
    this.#cancelFlush?.();
    this.#cancelFlush = undefined;
    if (this.#pendingDeltas.length === 0) return {};
    const streamedText = this.#state.streamedText + this.#pendingDeltas.join('');
    this.#pendingDeltas = [];
    return { streamedText };
  }

  #dropDeltas(): void {
    this.#cancelFlush?.();
    this.#cancelFlush = undefined;
    this.#pendingDeltas = [];
  }

  #set(changes: Partial<GenerationState>): void {
    this.#state = { ...this.#state, ...changes };
    for (const listener of [...this.#listeners]) listener();
  }

  /** Changes the state only while the run is the current one. */
  #update(run: number, changes: Partial<GenerationState>): void {
    if (run === this.#current) this.#set(changes);
  }

  #finish(run: number, outcome: Pick<GenerationState, 'result'> | Pick<GenerationState, 'error'>): void {
    this.#update(run, { ...outcome, loading: false, streaming: false, generating: false, requestId: undefined });
  }

  async #perform(run: number, input: RunInput): Promise<string> {
    const apiKey = await getApiKey(input.provider);
    if (!apiKey) throw API_KEY_REQUIRED;
    // Cancelled while the key was read: nothing goes to the core.
    if (run !== this.#current) throw REQUEST_CANCELLED;
    const args = { apiKey, model: input.model, promptTemplate: input.promptTemplate, text: input.text };
    if (input.streamingPreferred) {
      try {
        return await this.#stream(run, args);
      } catch (failure) {
        if (!fallbackApplies(failure)) throw failure;
        this.#update(run, { fallbackNotice: FALLBACK_NOTICE, streamedText: '', streaming: false, generating: true });
      }
    }
    if (run !== this.#current) throw REQUEST_CANCELLED;
    const answer = await invoke('generate_llm', args);
    this.#update(run, { stats: answer.stats });
    return answer.text;
  }

  #stream(run: number, args: ArgsOf<'generate_llm'>): Promise<string> {
    return new Promise<string>((resolve, reject) => {
      // ended: the core sent its final message or refused the command.
      // settled: this promise is decided (ended, or the run was retired).
      let ended = false;
      let settled = false;
      const channel = new Channel<StreamMessage>();
      const settle = () => {
        settled = true;
        channel.close();
      };
      this.#closeChannel = () => {
        if (settled) return;
        settle();
        reject(REQUEST_CANCELLED);
      };
      this.#set({ streaming: true });

      channel.onmessage = (message) => {
        if (settled) return;
        switch (message.event) {
          case 'Token':
            if (message.data.delta) this.#appendDelta(message.data.delta);
            break;
          case 'Complete':
            ended = true;
            settle();
            // The answer shows in the same step as the end of the stream, so
            // the screen never passes through a state with neither.
            this.#set({
              ...this.#takeDeltas(),
              stats: message.data.stats,
              result: message.data.text,
              streaming: false,
              generating: false,
              requestId: undefined,
            });
            resolve(message.data.text);
            break;
          case 'Error':
            // The state changes with what follows (the fallback or the
            // error), in one step, so nothing flickers in between.
            ended = true;
            settle();
            this.#state = { ...this.#state, ...this.#takeDeltas() };
            reject(message.data.error);
            break;
        }
      };

      invoke('stream_llm', { ...args, onMessage: channel }).then(
        (requestId) => {
          if (ended) return;
          if (run === this.#current) this.#set({ requestId });
          // Retired before its id was known: cancel it now, so the core does
          // not go on streaming an answer nobody will see. It may have ended
          // unseen meanwhile ("Request not found"): nothing to report then.
          else void invoke('cancel_llm', { requestId }).catch(() => undefined);
        },
        (failure: unknown) => {
          if (settled) return;
          ended = true;
          settle();
          reject(failure);
        },
      );
    });
  }
}

async function cancelRequest(requestId: string): Promise<void> {
  try {
    await invoke('cancel_llm', { requestId });
  } catch (reason) {
    console.error('Failed to cancel request:', reason);
  }
}
