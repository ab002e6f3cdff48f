// Every command and shell operation the native side offers, with its
// arguments and its answer. The bridge takes its types from here, the fake
// native side takes its argument lists from here, and a test run by ctest
// compares this map with the table the native program builds, so a command
// added on one side only fails that test instead of failing at run time.

import type { Channel } from './bridge';
import type { StoredEntry } from './lib/store-file';
import type { TrayPromptEntry } from './prompts/prompt-types';
import type { FoundUpdate, InstallEvent } from './wire/updates';
import type { GeneratedText as LLMResponse, StreamMessage } from './wire/generation';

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

export interface CommandSpec<A extends Record<string, ArgShape> = Record<string, ArgShape>, R = unknown> {
  /** The permission family the native table files the command under. */
  readonly family: string;
  readonly args: A;
  /** Never set: carries the TypeScript type of the answer. */
  readonly result?: R;
}

// The answer's type travels as a value only so that TypeScript can infer it:
// command('app', {}, returns<string>()).
const returns = <R>(): R => undefined as R;

const command = <A extends Record<string, ArgShape> = Record<never, ArgShape>, R = null>(
  family: string,
  args: A = {} as A,
  _result?: R,
): CommandSpec<A, R> => ({ family, args });

const llmArgs = { apiKey: arg.string(), model: arg.string(), promptTemplate: arg.string(), text: arg.string() };
const store = { path: arg.string() };
const storeKey = { path: arg.string(), key: arg.string() };
const keyringItem = { service: arg.string(), account: arg.string() };

export const COMMANDS = {
  // The core's own commands, under their snake_case names.
  stream_llm: command('core', { ...llmArgs, onMessage: arg.channel<StreamMessage>() }, returns<string>()),
  generate_llm: command('core', llmArgs, returns<LLMResponse>()),
  cancel_llm: command('core', { requestId: arg.string() }),
  open_prompt_window: command('core', { context: orNull(arg.object()) }),
  take_pending_prompt: command('core', {}, returns<unknown>()),
  refresh_all_shortcuts_command: command('core'),
  update_tray_prompts: command('core', { prompts: arg.array<TrayPromptEntry>() }),
  restore_previous_focus: command('core'),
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
  'app.name': command('app', {}, returns<string>()),
  'app.version': command('app', {}, returns<string>()),
  'app.identifier': command('app', {}, returns<string>()),

  'os.type': command('os', {}, returns<string>()),
  'os.platform': command('os', {}, returns<string>()),
  'os.arch': command('os', {}, returns<string>()),
  'os.version': command('os', {}, returns<string>()),

  'event.listen': command('event', { event: arg.string() }),
  'event.unlisten': command('event', { event: arg.string() }),
  'event.emit': command('event', { event: arg.string(), payload: optional(arg.any()) }),
  'event.emit_to': command('event', { target: arg.string(), event: arg.string(), payload: optional(arg.any()) }),

  'window.label': command('window', {}, returns<string>()),
  'window.hide': command('window'),
  'window.close': command('window'),
  'window.is_visible': command('window', {}, returns<boolean>()),
  'window.intercept_close': command('window', { enabled: arg.boolean() }),
  'window.start_dragging': command('window'),

  'clipboard.read_text': command('clipboard', {}, returns<string | null>()),
  'clipboard.write_text': command('clipboard', { text: arg.string() }),

  'opener.open_url': command('opener', { url: arg.string() }),

  'process.exit': command('process', { code: orNull(arg.integer()) }),
  'process.restart': command('process'),

  'keyring.get_password': command('keyring', keyringItem, returns<string | null>()),
  'keyring.set_password': command('keyring', { ...keyringItem, password: arg.string() }),
  'keyring.delete_password': command('keyring', keyringItem),

  'store.load': command('store', { ...store, defaults: orNull(arg.object()) }),
  'store.get': command('store', storeKey, returns<StoredEntry>()),
  'store.set': command('store', { ...storeKey, value: arg.any() }),
  'store.compare_and_set': command(
    'store',
    { ...storeKey, expected: arg.object<StoredEntry>(), value: arg.any() },
    returns<boolean>(),
  ),
  'store.delete': command('store', storeKey, returns<boolean>()),
  'store.clear': command('store', store),
  'store.keys': command('store', store, returns<string[]>()),
  'store.entries': command('store', store, returns<Record<string, unknown>>()),
  'store.save': command('store', store),

  'permissions.check_accessibility': command('permissions', {}, returns<boolean>()),
  'permissions.request_accessibility': command('permissions', {}, returns<boolean>()),

  'autostart.enable': command('autostart'),
  'autostart.disable': command('autostart'),
  'autostart.is_enabled': command('autostart', {}, returns<boolean>()),

  'updater.check': command(
    'updater',
    { allowDowngrades: orNull(arg.boolean()), headers: orNull(arg.object<Record<string, string>>()) },
    returns<FoundUpdate | null>(),
  ),
  'updater.download_and_install': command('updater', { onEvent: arg.channel<InstallEvent>() }),
  'updater.cancel': command('updater'),
} satisfies Record<string, CommandSpec>;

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
export type ResultOf<C extends CommandName> = Exclude<CommandMap[C]['result'], undefined>;

export const isCommandName = (name: string): name is CommandName => Object.hasOwn(COMMANDS, name);
