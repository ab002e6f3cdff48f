// A stand-in for the native side, speaking the same wire protocol: it is
// installed as window.webkit.messageHandlers.quillo and pushes through
// window.__QUILLO__.deliver, so the code under test runs unchanged. One
// FakeBackend plays the whole process: several documents attached to it share
// its store copies, keyring, clipboard and event bus, as the two windows of
// the real application share the native side. Its commands, their arguments
// and its error texts are the native program's (the command map and
// native-errors.ts, both checked against the native tables), so what a page
// test sees when something fails is what a user would see.

import type { BridgeReply, NativeDelivery } from '@/shared/bridge';
import {
  COMMANDS,
  WINDOW_FAMILIES,
  isCommandName,
  type ArgShape,
  type ArgType,
  type CommandName,
  type EventName,
  type PayloadOf,
} from '@/shared/commands';
import type { ListPiece } from '@/shared/wire/store';
import { NATIVE_ERRORS, NO_SECRET_SERVICE, storeFileProblem, type Json } from './native-errors';

export type { Json } from './native-errors';
export type JsonObject = { [key: string]: Json };

export interface CallRecord {
  window: string;
  cmd: string;
  args: JsonObject;
  /** What the call answered, once it has (absent while pending or after a failure). */
  reply?: Json;
}

export interface ChannelSender {
  readonly id: number;
  send(message: Json): void;
}

export interface CommandContext {
  window: string;
  backend: FakeBackend;
  /** The channel passed as the named argument. */
  channel(name: string): ChannelSender;
  /** What the command does when not scripted, for scripts that only sometimes fail. */
  builtin(): unknown;
}

/** Returns the result (undefined means null); throws a string to fail. */
export type ScriptedHandler = (args: JsonObject, ctx: CommandContext) => unknown;

interface BridgeTarget {
  webkit?: Window['webkit'];
  __QUILLO__?: NativeDelivery;
}

const MAX_MESSAGE_BYTES = 1024 * 1024;
// A plain file name, as the native store accepts: at most 200 characters.
const STORE_NAME = /^[A-Za-z0-9._-]{1,195}\.json$/;
const OPENER_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isChannel(value: Json): boolean {
  return (
    isObject(value) &&
    Object.keys(value).length === 1 &&
    Number.isInteger(value.__channel__) &&
    (value.__channel__ as number) >= 0
  );
}

function matches(type: ArgType, value: Json): boolean {
  switch (type) {
    case 'string':
      return typeof value === 'string';
    case 'boolean':
      return typeof value === 'boolean';
    case 'integer':
      return Number.isInteger(value);
    case 'number':
      return typeof value === 'number';
    case 'object':
      return isObject(value);
    case 'array':
      return Array.isArray(value);
    case 'channel':
      return isChannel(value);
    case 'any':
      return true;
  }
}

// Same rules as the native dispatcher: a nullable argument given as null
// counts as absent; an absent required argument is missing.
function checkArgs(cmd: CommandName, args: JsonObject): string | undefined {
  for (const [name, param] of Object.entries(COMMANDS[cmd].args) as [string, ArgShape][]) {
    const present = Object.hasOwn(args, name);
    const value = present ? (args[name] as Json) : null;
    if (!present || (param.nullable && value === null)) {
      if (param.required) return NATIVE_ERRORS.missing_argument(cmd, name);
      continue;
    }
    if (!matches(param.type, value)) return NATIVE_ERRORS.wrong_type(cmd, name, param.type, value);
  }
  return undefined;
}

const keyringItem = (service: string, account: string) => `${service}\u0000${account}`;

const clone = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

// As the native store compares: objects by keys and values, in any order.
function sameValue(a: Json, b: Json): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((v, i) => sameValue(v, b[i]!));
  if (isObject(a) && isObject(b)) {
    const keys = Object.keys(a);
    return keys.length === Object.keys(b).length && keys.every((k) => Object.hasOwn(b, k) && sameValue(a[k]!, b[k]!));
  }
  return a === b;
}

// The list a patch makes of the stored one, as the native store makes it;
// pieces that do not fit are refused before anything changes.
function patchedList(list: Json | undefined, pieces: ListPiece[], path: string): Json {
  if (!Array.isArray(list)) throw `Cannot write to ${path}: the stored value is not a list`;
  const used = new Set<number>();
  const take = (from: number) => {
    if (from >= list.length || used.has(from)) throw NATIVE_ERRORS.store_patch_does_not_fit(path);
    used.add(from);
    return clone(list[from]!);
  };
  const out: Json[] = [];
  for (const piece of pieces) {
    if (Array.isArray(piece)) {
      for (let i = piece[0]; i < piece[0] + piece[1]; i++) out.push(take(i));
    } else if ('merge' in piece) {
      const item = take(piece.from);
      if (!isObject(item)) throw NATIVE_ERRORS.store_patch_does_not_fit(path);
      out.push({ ...item, ...clone(piece.merge as Record<string, Json>) });
    } else {
      out.push(clone(piece.value as Json));
    }
  }
  return out;
}

function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/** One document (window) attached to the backend. */
export class FakeDocument {
  readonly listening = new Set<string>();
  visible = true;
  interceptClose = false;
  #delivery: NativeDelivery | undefined;

  constructor(
    readonly label: string,
    private readonly target: BridgeTarget,
  ) {}

  /**
   * Pins the delivery entry point of this document's bridge, for tests that
   * load several documents into one global window one after the other.
   */
  bindDelivery(delivery: NativeDelivery | undefined): void {
    if (!delivery) throw new Error(`document ${this.label} has no bridge loaded`);
    this.#delivery = delivery;
  }

  deliver(kind: 'channel' | 'event', key: string, json: string): void {
    const delivery = this.#delivery ?? this.target.__QUILLO__;
    if (!delivery) throw new Error(`document ${this.label} has no bridge loaded`);
    delivery.deliver(kind, key, json);
  }
}

interface Operation {
  run(args: JsonObject, doc: FakeDocument): unknown;
}

/**
 * One store file as the process holds it: its copy with whether that has
 * changes not yet saved, or the error its last load failed with (the native
 * store then refuses every operation on it until a load succeeds).
 */
type StoreCopy = { data: JsonObject; unsaved: boolean; revisions: KeyRevisions } | { failed: string };

/**
 * The keys' revisions of one copy, as the native store keeps them: a key
 * written or deleted since the copy was made has its own, every other key
 * the copy's. A number is never given twice.
 */
class KeyRevisions {
  static #last = 0;
  #base = ++KeyRevisions.#last;
  readonly #changed = new Map<string, number>();

  of(key: string): number {
    return this.#changed.get(key) ?? this.#base;
  }

  change(key: string): number {
    const revision = ++KeyRevisions.#last;
    this.#changed.set(key, revision);
    return revision;
  }
}

/** What is wrong with the keyring, as the desktop's can be. */
export type KeyringFault =
  /** No Secret Service on the bus: every call fails. */
  | { unavailable: string }
  /** Locked, or no default collection: a new password cannot be saved. */
  | { noUsableCollection: string | undefined };

// The native permission table: a window calls only its own families.
function allowed(window: string, cmd: CommandName): boolean {
  const families: readonly string[] | undefined = WINDOW_FAMILIES[window as keyof typeof WINDOW_FAMILIES];
  return families?.includes(COMMANDS[cmd].family) ?? false;
}

export class FakeBackend {
  /** Every call that reached the native side, in order. */
  readonly calls: CallRecord[] = [];
  /** Store files "on disk", as their text. */
  readonly files = new Map<string, string>();
  readonly keyring = new Map<string, string>();
  readonly openedUrls: string[] = [];
  readonly documents: FakeDocument[] = [];
  clipboard: string | null = null;
  accessibility = true;
  autostart = false;
  pendingPrompt: Json = null;
  trayPrompts: Json[] | undefined;
  globalShortcut: string | null = null;
  /** Whether the "desktop" shows tray icons (tray_host_command). */
  trayHost = true;
  /** How keys reach the program on this "desktop" (shortcut_mode_command). */
  shortcutMode = { mode: 'grabbed', desktop: '', program: '/usr/bin/quillo', canAdd: false };
  /** The shortcuts added to the desktop's own settings (add_desktop_shortcut_command). */
  readonly desktopShortcuts: { shortcut: string; promptId: string | null; label: string | null }[] = [];
  readonly promptShortcuts = new Map<string, { shortcut: string; useSelectedText: boolean }>();
  /** The windows whose recorder holds the shortcuts suspended. */
  readonly shortcutHolders = new Set<string>();
  exitCode: number | undefined;
  restarted = false;
  /** What updater.check answers (null: no update). */
  availableUpdate: Json = null;
  /** Messages updater.download_and_install sends on its channel before it answers. */
  installEvents: Json[] = [];
  appName = 'Quillo';
  appVersion = '1.1.1';
  /** Replies wait this long when set, for tests that need calls to overlap. */
  latencyMs = 0;

  /** Set while the keyring fails; see keyringUnavailable and keyringLocked. */
  keyringFault: KeyringFault | undefined;
  /** Set while store saves fail, with the system's reason (e.g. "No space left on device"). */
  saveFailure: string | undefined;

  // One copy of each loaded store file, shared by every document.
  readonly #stores = new Map<string, StoreCopy>();
  readonly #scripts = new Map<string, ScriptedHandler>();
  readonly #operations: Record<CommandName, Operation>;

  constructor() {
    this.#operations = this.#builtinOperations();
  }

  // -- wiring --------------------------------------------------------------

  /** Installs the message handler of a new document with this label. */
  attach(target: BridgeTarget, label: string): FakeDocument {
    const doc = new FakeDocument(label, target);
    this.documents.push(doc);
    target.webkit = {
      messageHandlers: {
        // Messages and replies travel as JSON text, as with the native side.
        quillo: {
          postMessage: async (message: unknown) => JSON.stringify(await this.#receive(doc, message)),
        },
      },
    };
    return doc;
  }

  /** Replaces what a command does (core command or shell operation). */
  script(cmd: string, handler: ScriptedHandler): void {
    this.#scripts.set(cmd, handler);
  }

  /**
   * Makes every call of the command fail with this error text, which should
   * be one the native program gives. The store and the keyring fail through
   * states of their own instead (writeFileText, saveFailure,
   * keyringUnavailable, keyringLocked), worded as natively.
   */
  fail(cmd: string, error: string): void {
    this.script(cmd, () => {
      throw error;
    });
  }

  /** Back to the built-in behaviour. */
  unscript(cmd: string): void {
    this.#scripts.delete(cmd);
  }

  callsOf(cmd: string): CallRecord[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  /** Command names in call order, leaving out the reads and event plumbing. */
  commandLog(filter: (cmd: string) => boolean = (cmd) => !/^(store\.(get|keys|entries|load)|event\.(un)?listen)$/.test(cmd)): string[] {
    return this.calls.map((c) => c.cmd).filter(filter);
  }

  clearCalls(): void {
    this.calls.length = 0;
  }

  // -- keyring ----------------------------------------------------------------

  setPassword(service: string, account: string, password: string): void {
    this.keyring.set(keyringItem(service, account), password);
  }

  /** No Secret Service runs: every keyring call fails, as natively. */
  keyringUnavailable(reason: string = NO_SECRET_SERVICE): void {
    this.keyringFault = { unavailable: reason };
  }

  /** The keyring's collection is locked and nobody unlocks it: saving a password fails. */
  keyringLocked(reason?: string): void {
    this.keyringFault = { noUsableCollection: reason };
  }

  #keyringCall(saving: boolean): void {
    const fault = this.keyringFault;
    if (!fault) return;
    if ('unavailable' in fault) throw NATIVE_ERRORS.keyring_unavailable(fault.unavailable);
    if (saving) throw NATIVE_ERRORS.keyring_no_usable_collection(fault.noUsableCollection);
  }

  // -- store files ---------------------------------------------------------

  writeFile(path: string, content: Json): void {
    this.files.set(path, JSON.stringify(content));
  }

  /**
   * A file as any text, for files the native store refuses to load: empty,
   * not an object, nested too deeply, or CORRUPT_STORE_TEXT (native-errors.ts).
   */
  writeFileText(path: string, text: string): void {
    this.files.set(path, text);
  }

  /** The saved content of a store file, parsed; undefined when never saved. */
  readFile(path: string): Json | undefined {
    const text = this.files.get(path);
    return text === undefined ? undefined : (JSON.parse(text) as Json);
  }

  /** The shared in-memory copy of a loaded store. */
  storeData(path: string): JsonObject | undefined {
    const copy = this.#stores.get(path);
    return copy && 'data' in copy ? clone(copy.data) : undefined;
  }

  // -- pushes from the native side ----------------------------------------

  /** Emits an event as the native side does: to every document that listens. */
  emit<E extends EventName>(event: E, ...[payload]: null extends PayloadOf<E> ? [payload?: PayloadOf<E>] : [payload: PayloadOf<E>]): void {
    this.#deliverEvent(this.documents, event, (payload ?? null) as Json);
  }

  /** Sends a message on a channel of one document. */
  channelFor(doc: FakeDocument, id: number): ChannelSender {
    return { id, send: (message) => doc.deliver('channel', String(id), JSON.stringify(message)) };
  }

  // -- the wire --------------------------------------------------------------

  async #receive(doc: FakeDocument, text: unknown): Promise<BridgeReply> {
    const refused = { ok: false, error: NATIVE_ERRORS.message_refused() } as const;
    if (typeof text !== 'string') return refused;
    if (new TextEncoder().encode(text).length > MAX_MESSAGE_BYTES) {
      return { ok: false, error: NATIVE_ERRORS.message_too_large() };
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return refused;
    }
    if (
      !isObject(parsed) ||
      Object.keys(parsed).some((key) => key !== 'cmd' && key !== 'args') ||
      typeof parsed.cmd !== 'string' ||
      parsed.cmd === '' ||
      ('args' in parsed && parsed.args !== null && !isObject(parsed.args))
    ) {
      return refused;
    }
    const cmd = parsed.cmd;
    const args = (parsed.args ?? {}) as JsonObject;
    const record: CallRecord = { window: doc.label, cmd, args: clone(args) };
    this.calls.push(record);

    if (this.latencyMs > 0) await new Promise((r) => setTimeout(r, this.latencyMs));
    else await Promise.resolve();

    try {
      const value = (await this.#dispatch(doc, cmd, args)) ?? null;
      record.reply = clone(value) as Json;
      return { ok: true, value };
    } catch (reason) {
      return { ok: false, error: errorText(reason) };
    }
  }

  async #dispatch(doc: FakeDocument, cmd: string, args: JsonObject): Promise<unknown> {
    const operation = isCommandName(cmd) ? this.#operations[cmd] : undefined;
    const scripted = this.#scripts.get(cmd);
    if (!operation && !scripted) throw NATIVE_ERRORS.unknown_command(cmd);
    if (isCommandName(cmd) && !allowed(doc.label, cmd)) throw NATIVE_ERRORS.not_permitted(cmd, doc.label);
    const invalid = isCommandName(cmd) ? checkArgs(cmd, args) : undefined;
    if (invalid) throw invalid;
    const ctx: CommandContext = {
      window: doc.label,
      backend: this,
      channel: (name) => {
        const value = args[name] ?? null;
        if (!isChannel(value)) throw NATIVE_ERRORS.wrong_type(cmd, name, 'channel', value);
        return this.channelFor(doc, (value as { __channel__: number }).__channel__);
      },
      builtin: () => operation?.run(args, doc),
    };
    if (scripted) return scripted(clone(args), ctx);
    return operation?.run(args, doc);
  }

  // The copy of a loaded store, as the native store hands it out.
  #loaded(args: JsonObject): JsonObject {
    const path = args.path as string;
    if (!STORE_NAME.test(path)) throw NATIVE_ERRORS.store_invalid_name(path);
    const copy = this.#stores.get(path);
    if (!copy) throw NATIVE_ERRORS.store_not_loaded(path);
    if ('failed' in copy) throw copy.failed;
    return copy.data;
  }

  /** Marks the copy changed; with a key, gives the key a new revision and answers it. */
  #changed(args: JsonObject, key?: string): number {
    const copy = this.#stores.get(args.path as string);
    if (!copy || !('data' in copy)) return 0;
    copy.unsaved = true;
    if (key === undefined) {
      copy.revisions = new KeyRevisions();
      return 0;
    }
    return copy.revisions.change(key);
  }

  #save(path: string, data: JsonObject): void {
    if (this.saveFailure !== undefined) throw NATIVE_ERRORS.store_save_failed(path, this.saveFailure);
    this.files.set(path, JSON.stringify(data, null, 2));
    (this.#stores.get(path) as { unsaved: boolean }).unsaved = false;
  }

  #revisionOf(args: JsonObject, key: string): number {
    const copy = this.#stores.get(args.path as string);
    return copy && 'data' in copy ? copy.revisions.of(key) : 0;
  }

  // Every load but the first reads the file again, unless the copy holds
  // changes not yet saved (the newer intent); a file the store cannot read
  // leaves it failed until a later load reads one it can.
  #load(name: string, defaults: JsonObject): void {
    if (!STORE_NAME.test(name)) throw NATIVE_ERRORS.store_invalid_name(name);
    const copy = this.#stores.get(name);
    if (copy && 'data' in copy && copy.unsaved) return;
    const text = this.files.get(name);
    if (text === undefined) {
      this.#stores.set(name, { data: clone(defaults), unsaved: false, revisions: new KeyRevisions() });
      return;
    }
    if (storeFileProblem(text) !== undefined) {
      const failed = NATIVE_ERRORS.store_load_failed(name, text);
      this.#stores.set(name, { failed });
      throw failed;
    }
    this.#stores.set(name, { data: JSON.parse(text) as JsonObject, unsaved: false, revisions: new KeyRevisions() });
  }

  #deliverEvent(docs: FakeDocument[], event: string, payload: Json): void {
    const json = JSON.stringify({ event, payload });
    for (const doc of docs) if (doc.listening.has(event)) doc.deliver('event', event, json);
  }

  // Every command of the map, each answering like an idle native side unless
  // a test scripts it; the generation commands have no sensible default and
  // must be scripted. The arguments were checked against the map before.
  #builtinOperations(): Record<CommandName, Operation> {
    const keyringId = (a: JsonObject) => keyringItem(a.service as string, a.account as string);
    const op = (run: Operation['run']): Operation => ({ run });
    const idle = op(() => null);
    const unscripted = (cmd: string) =>
      op(() => {
        throw `No response scripted for ${cmd}`;
      });
    return {
      stream_llm: unscripted('stream_llm'),
      generate_llm: unscripted('generate_llm'),
      cancel_llm: idle,
      open_prompt_window: idle,
      take_pending_prompt: op(() => {
        const pending = this.pendingPrompt;
        this.pendingPrompt = null;
        return pending;
      }),
      refresh_all_shortcuts_command: idle,
      tray_host_command: op(() => this.trayHost),
      shortcut_mode_command: op(() => ({ ...this.shortcutMode })),
      add_desktop_shortcut_command: op((a) => {
        if (!this.shortcutMode.canAdd) throw "This desktop's shortcuts cannot be set from Quillo";
        this.desktopShortcuts.push({
          shortcut: a.shortcut as string,
          promptId: (a.promptId as string | null) ?? null,
          label: (a.label as string | null) ?? null,
        });
      }),
      update_tray_prompts: op((a) => {
        this.trayPrompts = clone(a.prompts as Json[]);
      }),
      restore_previous_focus: idle,
      simulate_paste_command: idle,
      register_global_shortcut_command: op((a) => {
        this.globalShortcut = a.shortcut as string;
      }),
      unregister_global_shortcut_command: op(() => {
        this.globalShortcut = null;
      }),
      register_prompt_shortcut_command: op((a) => {
        this.promptShortcuts.set(a.promptId as string, {
          shortcut: a.shortcut as string,
          useSelectedText: a.useSelectedText as boolean,
        });
      }),
      unregister_prompt_shortcut_command: op((a) => {
        this.promptShortcuts.delete(a.promptId as string);
      }),
      suspend_shortcuts_command: op((_a, doc) => {
        this.shortcutHolders.add(doc.label);
      }),
      resume_shortcuts_command: op((_a, doc) => {
        this.shortcutHolders.delete(doc.label);
      }),

      'app.name': op(() => this.appName),
      'app.version': op(() => this.appVersion),
      'app.identifier': op(() => 'app.quillo.desktop'),

      'event.listen': op((a, doc) => {
        doc.listening.add(a.event as string);
      }),
      'event.unlisten': op((a, doc) => {
        doc.listening.delete(a.event as string);
      }),
      'event.emit': op((a) => {
        this.#deliverEvent(this.documents, a.event as string, a.payload ?? null);
      }),
      'event.emit_to': op((a) => {
        const targets = this.documents.filter((d) => d.label === a.target);
        this.#deliverEvent(targets, a.event as string, a.payload ?? null);
      }),

      'clipboard.read_text': op(() => this.clipboard),
      'clipboard.write_text': op((a) => {
        this.clipboard = a.text as string;
      }),

      'window.hide': op((_a, doc) => {
        doc.visible = false;
      }),
      'window.close': op((_a, doc) => {
        if (doc.interceptClose) {
          this.#deliverEvent([doc], 'quillo://close-requested', null);
        } else {
          doc.visible = false;
        }
      }),
      'window.start_dragging': op(() => null),
      'window.intercept_close': op((a, doc) => {
        doc.interceptClose = a.enabled as boolean;
      }),
      'window.is_visible': op((_a, doc) => doc.visible),
      'window.label': op((_a, doc) => doc.label),

      'keyring.get_password': op((a) => {
        this.#keyringCall(false);
        return this.keyring.get(keyringId(a)) ?? null;
      }),
      'keyring.set_password': op((a) => {
        this.#keyringCall(true);
        this.keyring.set(keyringId(a), a.password as string);
      }),
      'keyring.delete_password': op((a) => {
        this.#keyringCall(false);
        this.keyring.delete(keyringId(a));
      }),

      'store.load': op((a) => this.#load(a.path as string, (a.defaults as JsonObject | null) ?? {})),
      'store.get': op((a) => {
        const data = this.#loaded(a);
        const k = a.key as string;
        const revision = this.#revisionOf(a, k);
        const exists = Object.hasOwn(data, k);
        const unchanged = a.known === revision;
        return { exists, value: exists && !unchanged ? clone(data[k]!) : null, revision, unchanged };
      }),
      'store.set': op((a) => {
        this.#loaded(a)[a.key as string] = clone(a.value ?? null);
        this.#changed(a, a.key as string);
      }),
      'store.compare_and_set': op((a) => {
        const data = this.#loaded(a);
        const k = a.key as string;
        const expected = a.expected as JsonObject;
        let unchanged: boolean;
        if ('revision' in expected) {
          if (!Number.isInteger(expected.revision) || (expected.revision as number) < 0) {
            throw NATIVE_ERRORS.store_bad_expectation();
          }
          unchanged = expected.revision === this.#revisionOf(a, k);
        } else {
          if (typeof expected.exists !== 'boolean') throw NATIVE_ERRORS.store_bad_expectation();
          unchanged = Object.hasOwn(data, k)
            ? expected.exists && sameValue(data[k]!, expected.value ?? null)
            : !expected.exists;
        }
        if (!unchanged) return { written: false, revision: this.#revisionOf(a, k) };
        data[k] = clone(a.value ?? null);
        return { written: true, revision: this.#changed(a, k) };
      }),
      'store.compare_and_patch': op((a) => {
        const data = this.#loaded(a);
        const path = a.path as string;
        const k = a.key as string;
        if (a.revision !== this.#revisionOf(a, k)) return { written: false, revision: this.#revisionOf(a, k) };
        const before = data[k];
        data[k] = patchedList(before, a.pieces as ListPiece[], path);
        const revision = this.#changed(a, k);
        if (a.save !== true) return { written: true, revision };
        try {
          this.#save(path, data);
        } catch (failure) {
          data[k] = before!;
          this.#changed(a, k);
          throw failure;
        }
        return { written: true, revision };
      }),
      'store.delete': op((a) => {
        const data = this.#loaded(a);
        const k = a.key as string;
        const existed = Object.hasOwn(data, k);
        if (existed) this.#changed(a, k);
        delete data[k];
        return existed;
      }),
      'store.clear': op((a) => {
        const data = this.#loaded(a);
        for (const k of Object.keys(data)) delete data[k];
        this.#changed(a);
      }),
      'store.keys': op((a) => Object.keys(this.#loaded(a))),
      'store.entries': op((a) => clone(this.#loaded(a))),
      'store.save': op((a) => this.#save(a.path as string, this.#loaded(a))),

      'opener.open_url': op((a) => {
        const url = a.url as string;
        const scheme = URL.canParse(url) ? new URL(url).protocol : '';
        if (!scheme) throw `Invalid URL: ${url}`;
        if (!OPENER_SCHEMES.includes(scheme)) throw `Refused to open ${url}: scheme not allowed`;
        this.openedUrls.push(url);
      }),

      'os.type': op(() => 'linux'),
      'os.platform': op(() => 'linux'),
      'os.arch': op(() => 'x86_64'),
      'os.version': op(() => '12'),

      'permissions.check_accessibility': op(() => this.accessibility),
      'permissions.request_accessibility': op(() => this.accessibility),

      'process.exit': op((a) => {
        this.exitCode = (a.code as number | null) ?? 0;
      }),
      'process.restart': op(() => {
        this.restarted = true;
      }),

      'updater.check': op(() => clone(this.availableUpdate)),
      'updater.download_and_install': op((a, doc) => {
        const channel = this.channelFor(doc, (a.onEvent as { __channel__: number }).__channel__);
        for (const message of this.installEvents) channel.send(message);
      }),
      // The built-in install ends before anything could cancel it.
      'updater.cancel': op(() => {
        throw 'No update is being downloaded';
      }),

      'autostart.enable': op(() => {
        this.autostart = true;
      }),
      'autostart.disable': op(() => {
        this.autostart = false;
      }),
      'autostart.is_enabled': op(() => this.autostart),
    };
  }
}
