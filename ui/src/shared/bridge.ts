// The one way from a document to the native side. Every other module goes
// through these functions; nothing else may touch window.webkit or
// window.__QUILLO__, so a fake installed at the same wire level can stand in
// for the whole native side in tests.

import type { ArgsOf, CommandName, EventCarrying, EventName, PageEventName, PayloadOf, ResultOf } from './commands';

export type { CommandName, EventName } from './commands';

export type CommandArgs = Record<string, unknown>;

/** What the native handler answers to every call. */
export type BridgeReply = { ok: true; value: unknown } | { ok: false; error: string };

export interface BridgeMessage {
  cmd: string;
  args?: CommandArgs;
}

interface MessageHandler {
  /** Takes a BridgeMessage as JSON text; resolves with a BridgeReply as JSON text. */
  postMessage(message: string): Promise<unknown>;
}

export interface NativeDelivery {
  deliver(kind: string, key: string, json: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { quillo?: MessageHandler } };
    __QUILLO__?: NativeDelivery;
  }
}

export const BRIDGE_UNAVAILABLE = 'The Quillo bridge is not available in this page';

function findHandler(): MessageHandler | undefined {
  return typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.quillo;
}

// Taken once: the web view installs the handler before any page script runs,
// and holding on to it means a script that later replaces window.webkit cannot
// redirect this document's calls.
let handler: MessageHandler | undefined = findHandler();

/**
 * A failure as text. The native side rejects with its plain error string;
 * the pages' own code may throw Error objects. Every page turns a rejection
 * into words through this one function, so the native text is never lost.
 */
export function rejectionText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'object' && reason !== null && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message;
  }
  return String(reason);
}

// Messages and replies cross to the native side as JSON text: a JavaScript
// value would be converted value by value on the way, which costs more the
// larger it is and reorders the keys of its objects.
function parseReply(text: unknown): unknown {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isReply(reply: unknown): reply is BridgeReply {
  if (typeof reply !== 'object' || reply === null) return false;
  const r = reply as Record<string, unknown>;
  return (r.ok === true && 'value' in r) || (r.ok === false && typeof r.error === 'string');
}

// Commands whose arguments may all be left out can be called without any.
type InvokeArgs<C extends CommandName> = object extends ArgsOf<C> ? [args?: ArgsOf<C>] : [args: ArgsOf<C>];

/**
 * Calls a core command or shell operation. Resolves with its JSON result;
 * rejects with the plain error string the native side answered. Arguments
 * and result are typed by the command map.
 */
export async function invoke<C extends CommandName>(cmd: C, ...[args]: InvokeArgs<C>): Promise<ResultOf<C>> {
  handler ??= findHandler();
  if (!handler) throw BRIDGE_UNAVAILABLE;
  const message: BridgeMessage = args === undefined ? { cmd } : { cmd, args };
  let text: unknown;
  try {
    // JSON text turns channels into their wire form and drops what JSON
    // cannot carry (functions, undefined).
    text = await handler.postMessage(JSON.stringify(message));
  } catch (reason) {
    throw rejectionText(reason);
  }
  const reply = parseReply(text);
  if (!isReply(reply)) throw `Malformed reply to ${cmd}`;
  if (!reply.ok) throw reply.error;
  // The native side answers null for an empty result; keep that, never undefined.
  return (reply.value ?? null) as ResultOf<C>;
}

// ---------------------------------------------------------------------------
// Channels: ordered messages from one native command to this document.

const channels = new Map<number, Channel<never>>();
let nextChannelId = 1;

export class Channel<T> {
  readonly id: number;
  #handler: ((message: T) => void) | undefined;
  // Messages can arrive before the caller attached its handler (the command
  // may stream before its own answer); they wait here instead of being lost.
  #queued: T[] = [];

  constructor(onmessage?: (message: T) => void) {
    this.id = nextChannelId++;
    this.#handler = onmessage;
    channels.set(this.id, this as unknown as Channel<never>);
  }

  get onmessage(): ((message: T) => void) | undefined {
    return this.#handler;
  }

  set onmessage(fn: ((message: T) => void) | undefined) {
    this.#handler = fn;
    if (!fn) return;
    const queued = this.#queued;
    this.#queued = [];
    for (const message of queued) fn(message);
  }

  /** Stops delivery; later messages for this id are dropped. */
  close(): void {
    channels.delete(this.id);
    this.#queued = [];
  }

  /** @internal called by the delivery entry point. */
  receive(message: T): void {
    if (this.#handler) this.#handler(message);
    else this.#queued.push(message);
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

// ---------------------------------------------------------------------------
// Events: one native registration per name, fanned out here to every handler.

export interface BridgeEvent<T> {
  event: EventName;
  payload: T;
}

export type EventHandler<T> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

interface Registration {
  handlers: Set<{ fn: EventHandler<never> }>;
  registered: boolean;
  // Listen and unlisten calls for one name run one after the other, so the
  // native registration always ends matching whether anyone still listens.
  chain: Promise<void>;
}

const registrations = new Map<string, Registration>();

function registrationFor(event: string): Registration {
  let reg = registrations.get(event);
  if (!reg) {
    reg = { handlers: new Set(), registered: false, chain: Promise.resolve() };
    registrations.set(event, reg);
  }
  return reg;
}

function syncRegistration(event: string, reg: Registration): Promise<void> {
  const step = reg.chain.then(async () => {
    const wanted = reg.handlers.size > 0;
    if (wanted && !reg.registered) {
      await invoke('event.listen', { event });
      reg.registered = true;
    } else if (!wanted && reg.registered) {
      await invoke('event.unlisten', { event });
      reg.registered = false;
    }
  });
  reg.chain = step.catch(() => undefined);
  return step;
}

/**
 * Calls handler for every delivery of the event. Resolves once the native
 * side delivers the event to this document, with a function that stops it.
 * The payload's type is the event's, from the command map; a handler that
 * names its own type may listen only to events whose payload it can take.
 */
export function listen<E extends EventName>(event: E, handler: EventHandler<PayloadOf<E>>): Promise<UnlistenFn>;
export function listen<T>(event: EventCarrying<T>, handler: EventHandler<T>): Promise<UnlistenFn>;
export async function listen(event: EventName, handler: EventHandler<never>): Promise<UnlistenFn> {
  const reg = registrationFor(event);
  const entry = { fn: handler };
  reg.handlers.add(entry);
  try {
    await syncRegistration(event, reg);
  } catch (reason) {
    reg.handlers.delete(entry);
    throw reason;
  }
  let removed = false;
  return async () => {
    if (removed) return;
    removed = true;
    reg.handlers.delete(entry);
    try {
      await syncRegistration(event, reg);
    } catch (reason) {
      // Nothing is delivered to the removed handler any more; a native
      // registration left behind only costs an ignored delivery.
      console.error(`Failed to stop listening to ${event}:`, reason);
    }
  };
}

// A payload may be left out only where the event carries null.
type PayloadArgs<E extends EventName> = null extends PayloadOf<E> ? [payload?: PayloadOf<E>] : [payload: PayloadOf<E>];

/** Sends an event to every window that listens for it, this one included. */
export async function emit<E extends PageEventName>(event: E, ...[payload]: PayloadArgs<E>): Promise<void> {
  await invoke('event.emit', payload === undefined ? { event } : { event, payload });
}

/** Sends an event to the window with the given label only. */
export async function emitTo<E extends PageEventName>(target: string, event: E, ...[payload]: PayloadArgs<E>): Promise<void> {
  await invoke(
    'event.emit_to',
    payload === undefined ? { target, event } : { target, event, payload },
  );
}

// ---------------------------------------------------------------------------
// Native pushes.

function deliver(kind: string, key: string, json: string): void {
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch (error) {
    console.error(`Failed to read a native ${kind} delivery:`, error);
    return;
  }
  if (kind === 'channel') {
    try {
      channels.get(Number(key))?.receive(value as never);
    } catch (error) {
      console.error(`Failed to handle a message of channel ${key}:`, error);
    }
    return;
  }
  if (kind === 'event') {
    const message = value as Partial<BridgeEvent<unknown>>;
    // Only the names this document listens for have a registration.
    const name = (typeof message?.event === 'string' ? message.event : key) as EventName;
    const reg = registrations.get(name);
    if (!reg) return;
    // A copy, so a handler that unlistens does not disturb this delivery.
    for (const { fn } of [...reg.handlers]) {
      try {
        (fn as EventHandler<unknown>)({ event: name, payload: message.payload ?? null });
      } catch (error) {
        console.error(`Failed to handle event ${name}:`, error);
      }
    }
    return;
  }
  console.error(`Failed to handle a native delivery: unknown kind ${kind}`);
}

if (typeof window !== 'undefined') {
  window.__QUILLO__ = { deliver };
}
