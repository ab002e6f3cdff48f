// Every command and shell operation the native side offers, with its
// arguments and its answer, and every event between the native side and the
// pages, with its payload. The bridge takes its types from here, the fake
// native side takes its argument lists from here, and a test run by ctest
// compares this map with the tables the native program builds, so a command
// or event changed on one side only fails that test instead of failing at
// run time.

import type { Channel } from './bridge';
import type { ListPiece, StoreExpectation, StoredEntry, WriteOutcome } from './wire/store';
import type { TrayPromptEntry } from './prompts/prompt-types';
import type { FoundUpdate, InstallEvent } from './wire/updates';
import type { GeneratedText, StreamMessage } from './wire/generation';

/** The argument types of the native dispatcher, by the same names. */
export type ArgType = 'string' | 'boolean' | 'integer' | 'number' | 'object' | 'array' | 'any' | 'channel';

export interface ArgShape<T = unknown, Required extends boolean = boolean> {
  readonly type: ArgType;
  /** Absent: refused with "missing required argument". */
  readonly required: Required;
  /** null accepted, and then treated as absent. */
  readonly nullable: boolean;
  /** Never set: carries the TypeScript type of the value. */
  readonly value?: T;
}

const required = <T>(type: ArgType): ArgShape<T, true> => ({ type, required: true, nullable: false });

export const arg = {
  string: <T extends string = string>() => required<T>('string'),
  boolean: () => required<boolean>('boolean'),
  integer: () => required<number>('integer'),
  number: () => required<number>('number'),
  object: <T extends object = Record<string, unknown>>() => required<T>('object'),
  array: <T = unknown>() => required<T[]>('array'),
  any: <T = unknown>() => required<T>('any'),
  channel: <M>() => required<Channel<M>>('channel'),
};

/** May be left out. */
export const optional = <T>(s: ArgShape<T, true>): ArgShape<T | undefined, false> => ({ ...s, required: false });
/** May be left out or given as null. */
export const orNull = <T>(s: ArgShape<T, true>): ArgShape<T | null | undefined, false> => ({
  ...s,
  required: false,
  nullable: true,
});

/**
 * The shape of an answer or of an event's payload, as text the way the native
 * tables write it (core/app/shape.hpp), and the TypeScript type it stands for.
 */
export interface Shape<T = unknown> {
  readonly text: string;
  /** Never set: carries the TypeScript type of the value. */
  readonly value?: T;
}

/** A field of shape.record that may be left out. */
export interface OptionalField<T = unknown> extends Shape<T> {
  readonly optional: true;
}

type ShapeValue<S> = S extends Shape<infer T> ? T : never;
type OptionalKeys<F> = { [K in keyof F]: F[K] extends OptionalField ? K : never }[keyof F];
type RecordOf<F extends Record<string, Shape>> = {
  [K in Exclude<keyof F, OptionalKeys<F>>]: ShapeValue<F[K]>;
} & { [K in OptionalKeys<F>]?: ShapeValue<F[K]> };
type Flat<T> = { [K in keyof T]: T[K] };

const shaped = <T>(text: string): Shape<T> => ({ text });

export const shape = {
  null: () => shaped<null>('null'),
  boolean: () => shaped<boolean>('boolean'),
  string: <T extends string = string>() => shaped<T>('string'),
  integer: () => shaped<number>('integer'),
  number: () => shaped<number>('number'),
  /** Any object. */
  object: () => shaped<Record<string, unknown>>('object'),
  /** Any array. */
  array: () => shaped<unknown[]>('array'),
  any: <T = unknown>() => shaped<T>('any'),
  arrayOf: <T>(item: Shape<T>) => shaped<T[]>(`array<${item.text}>`),
  orNull: <T>(s: Shape<T>) => shaped<T | null>(`${s.text} | null`),
  /** A value whose fields its own module defines: both sides agree on the name only. */
  named: <T>(name: string) => shaped<T>(name),
  optional: <T>(s: Shape<T>): OptionalField<T> => ({ ...s, optional: true }),
  /** An object of exactly these fields, written in the order of their names, as natively. */
  record: <F extends Record<string, Shape>>(fields: F): Shape<Flat<RecordOf<F>>> => {
    const written = Object.keys(fields)
      .sort()
      .map((name) => `${name}${(fields[name] as Partial<OptionalField>).optional ? '?' : ''}: ${fields[name]!.text}`);
    return shaped(`{${written.join(', ')}}`);
  },
};

export interface CommandEntry<A extends Record<string, ArgShape> = Record<string, ArgShape>, R = unknown> {
  /** The permission family the native table files the command under. */
  readonly family: string;
  readonly args: A;
  /** What a successful call answers. */
  readonly result: Shape<R>;
}

const command = <A extends Record<string, ArgShape> = Record<never, ArgShape>, R = null>(
  family: string,
  args: A = {} as A,
  result: Shape<R> = shape.null() as Shape<R>,
): CommandEntry<A, R> => ({ family, args, result });

const llmArgs = { apiKey: arg.string(), model: arg.string(), promptTemplate: arg.string(), text: arg.string() };
const store = { path: arg.string() };
const storeKey = { path: arg.string(), key: arg.string() };
const keyringItem = { service: arg.string(), account: arg.string() };

/** The core's request to open the prompt window (open_prompt, take_pending_prompt). */
const openRequest = shape.record({
  prompt_id: shape.string(),
  source: shape.string(),
  content: shape.string(),
  /** Set when the selection could not be read: the input screen shows it instead of a run. */
  notice: shape.optional(shape.string()),
});
const storedEntry = shape.record({
  exists: shape.boolean(),
  value: shape.any(),
  revision: shape.integer(),
  unchanged: shape.boolean(),
}) satisfies Shape<StoredEntry>;
const writeOutcome = shape.record({ written: shape.boolean(), revision: shape.integer() }) satisfies Shape<WriteOutcome>;

export const COMMANDS = {
  // The core's own commands, under their snake_case names.
  stream_llm: command('core', { ...llmArgs, onMessage: arg.channel<StreamMessage>() }, shape.string()),
  generate_llm: command('core', llmArgs, shape.named<GeneratedText>('GeneratedText')),
  cancel_llm: command('core', { requestId: arg.string() }),
  open_prompt_window: command('core', { context: orNull(arg.object()) }),
  take_pending_prompt: command('core', {}, shape.orNull(openRequest)),
  refresh_all_shortcuts_command: command('core'),
  tray_host_command: command('core', {}, shape.boolean()),
  shortcut_mode_command: command(
    'core',
    {},
    shape.record({ mode: shape.string(), desktop: shape.string(), program: shape.string(), canAdd: shape.boolean() }),
  ),
  update_tray_prompts: command('core', { prompts: arg.array<TrayPromptEntry>() }),
  restore_previous_focus: command('core'),
  add_desktop_shortcut_command: command('core', {
    shortcut: arg.string(),
    promptId: orNull(arg.string()),
    label: orNull(arg.string()),
  }),
  simulate_paste_command: command('core', { text: optional(arg.string()) }),
  register_global_shortcut_command: command('core', { shortcut: arg.string() }),
  unregister_global_shortcut_command: command('core'),
  register_prompt_shortcut_command: command('core', {
    promptId: arg.string(),
    shortcut: arg.string(),
    useSelectedText: arg.boolean(),
  }),
  unregister_prompt_shortcut_command: command('core', { promptId: arg.string() }),
  // While a shortcut recorder records: the program's own shortcuts let the keys through.
  suspend_shortcuts_command: command('core'),
  resume_shortcuts_command: command('core'),

  // Shell operations, named family.operation.
  'app.name': command('app', {}, shape.string()),
  'app.version': command('app', {}, shape.string()),
  'app.identifier': command('app', {}, shape.string()),

  'os.type': command('os', {}, shape.string()),
  'os.platform': command('os', {}, shape.string()),
  'os.arch': command('os', {}, shape.string()),
  'os.version': command('os', {}, shape.string()),

  'event.listen': command('event', { event: arg.string() }),
  'event.unlisten': command('event', { event: arg.string() }),
  'event.emit': command('event', { event: arg.string(), payload: optional(arg.any()) }),
  'event.emit_to': command('event', { target: arg.string(), event: arg.string(), payload: optional(arg.any()) }),

  'window.label': command('window', {}, shape.string()),
  'window.hide': command('window'),
  'window.close': command('window'),
  'window.is_visible': command('window', {}, shape.boolean()),
  'window.intercept_close': command('window', { enabled: arg.boolean() }),
  'window.start_dragging': command('window'),

  'clipboard.read_text': command('clipboard', {}, shape.orNull(shape.string())),
  'clipboard.write_text': command('clipboard', { text: arg.string() }),

  'opener.open_url': command('opener', { url: arg.string() }),

  'process.exit': command('process', { code: orNull(arg.integer()) }),
  'process.restart': command('process'),

  'keyring.get_password': command('keyring', keyringItem, shape.orNull(shape.string())),
  'keyring.set_password': command('keyring', { ...keyringItem, password: arg.string() }),
  'keyring.delete_password': command('keyring', keyringItem),

  'store.load': command('store', { ...store, defaults: orNull(arg.object()) }),
  'store.get': command('store', { ...storeKey, known: orNull(arg.integer()) }, storedEntry),
  'store.set': command('store', { ...storeKey, value: arg.any() }),
  'store.compare_and_set': command(
    'store',
    { ...storeKey, expected: arg.object<StoreExpectation>(), value: arg.any() },
    writeOutcome,
  ),
  'store.compare_and_patch': command(
    'store',
    { ...storeKey, revision: arg.integer(), pieces: arg.array<ListPiece>(), save: orNull(arg.boolean()) },
    writeOutcome,
  ),
  'store.delete': command('store', storeKey, shape.boolean()),
  'store.clear': command('store', store),
  'store.keys': command('store', store, shape.arrayOf(shape.string())),
  'store.entries': command('store', store, shape.object()),
  'store.save': command('store', store),

  'permissions.check_accessibility': command('permissions', {}, shape.boolean()),
  'permissions.request_accessibility': command('permissions', {}, shape.boolean()),

  'autostart.enable': command('autostart'),
  'autostart.disable': command('autostart'),
  'autostart.is_enabled': command('autostart', {}, shape.boolean()),

  'updater.check': command(
    'updater',
    { allowDowngrades: orNull(arg.boolean()), headers: orNull(arg.object<Record<string, string>>()) },
    shape.orNull(shape.named<FoundUpdate>('FoundUpdate')),
  ),
  'updater.download_and_install': command('updater', { onEvent: arg.channel<InstallEvent>() }),
  'updater.cancel': command('updater'),
} satisfies Record<string, CommandEntry>;

/**
 * The families each window may call: exactly those its document's code
 * calls (tools/window-permissions.test.ts reads the code), as the native
 * permission table grants them (command_map_parity). Anything else is
 * refused, so a page made to run other code still cannot reach it.
 */
export const WINDOW_FAMILIES: Readonly<Record<'main' | 'prompt', readonly string[]>> = {
  main: ['core', 'app', 'event', 'window', 'keyring', 'store', 'opener', 'os', 'permissions', 'process', 'updater', 'autostart'],
  prompt: ['core', 'event', 'clipboard', 'window', 'keyring', 'store'],
};

export type CommandMap = typeof COMMANDS;
export type CommandName = keyof CommandMap;

type ValueOf<S> = S extends ArgShape<infer T> ? T : never;
type RequiredKeys<A> = { [K in keyof A]: A[K] extends { required: true } ? K : never }[keyof A];

type ArgsObject<A> = { [K in RequiredKeys<A>]: ValueOf<A[K]> } & {
  [K in Exclude<keyof A, RequiredKeys<A>>]?: ValueOf<A[K]>;
};

/** What a command takes. */
export type ArgsOf<C extends CommandName> = ArgsObject<CommandMap[C]['args']>;
/** What a command answers. */
export type ResultOf<C extends CommandName> = ShapeValue<CommandMap[C]['result']>;

export const isCommandName = (name: string): name is CommandName => Object.hasOwn(COMMANDS, name);

// ---------------------------------------------------------------------------
// Events, under their wire names (of three styles, kept as they are).

/** native: emitted by the native side; page: emitted by a page to the others. */
export type EventSender = 'native' | 'page';

export interface EventEntry<S extends EventSender = EventSender, P = unknown> {
  readonly sender: S;
  readonly payload: Shape<P>;
}

const event = <S extends EventSender, P>(sender: S, payload: Shape<P>): EventEntry<S, P> => ({ sender, payload });

export const EVENTS = {
  /** To the prompt window: open with this request. */
  open_prompt: event('native', openRequest),
  /** To a window whose page intercepts its close button (window.intercept_close). */
  'quillo://close-requested': event('native', shape.null()),
  /** The user picked a theme; the shell follows it for the windows' frames too. */
  'theme-changed': event('page', shape.record({ theme: shape.string() })),
} satisfies Record<string, EventEntry>;

export type EventMap = typeof EVENTS;
export type EventName = keyof EventMap;
/** What an event carries. */
export type PayloadOf<E extends EventName> = ShapeValue<EventMap[E]['payload']>;
/** The events a page may emit. */
export type PageEventName = { [E in EventName]: EventMap[E]['sender'] extends 'page' ? E : never }[EventName];
/** The events whose payload a handler of T-typed payloads can take. */
export type EventCarrying<T> = { [E in EventName]: PayloadOf<E> extends T ? E : never }[EventName];
