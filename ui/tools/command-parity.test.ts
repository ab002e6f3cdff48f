// The command map against the tables the native program builds. ctest runs
// this with QUILLO_COMMAND_TABLE_DUMP set to the program that prints them;
// the pages' own suite has no native build at hand and skips that part.
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { COMMANDS, EVENTS, WINDOW_FAMILIES, type ArgShape, type CommandEntry, type EventEntry } from '../src/shared/commands';
import { NATIVE_ERRORS } from '../src/testing/native-errors';

interface NativeArg {
  name: string;
  type: string;
  required: boolean;
  nullable: boolean;
}

interface NativeCommand {
  name: string;
  family: string;
  args: NativeArg[];
  result: string;
}

interface NativeEvent {
  name: string;
  sender: string;
  payload: string;
}

/** An error text and what the native program made it of. */
interface NativeError {
  of: string;
  with: unknown[];
  text: string;
}

interface NativeTable {
  commands: NativeCommand[];
  events: NativeEvent[];
  /** The families each window may call. */
  windows: Record<string, string[]>;
  errors: NativeError[];
}

const MAP_FILE = 'ui/src/shared/commands.ts';
const ERRORS_FILE = 'ui/src/testing/native-errors.ts';
const dumpProgram = process.env.QUILLO_COMMAND_TABLE_DUMP;

// Names on one side only, both ways round.
function unmatched(kind: string, native: Iterable<string>, client: Iterable<string>, file = MAP_FILE): string[] {
  const nativeNames = new Set(native);
  const clientNames = new Set(client);
  return [
    ...[...nativeNames].filter((n) => !clientNames.has(n)).map((n) => `${n}: ${kind} in the native table, missing from ${file}`),
    ...[...clientNames].filter((n) => !nativeNames.has(n)).map((n) => `${n}: ${kind} in ${file}, missing from the native table`),
  ];
}

const differs = (what: string, client: unknown, native: unknown) =>
  `${what} ${String(client)} in ${MAP_FILE}, ${String(native)} in the native table`;

interface ClientMap {
  commands: Record<string, CommandEntry>;
  events: Record<string, EventEntry>;
  windows: Record<string, readonly string[]>;
}

/** Every disagreement, one readable line each; empty when both sides agree. */
function disagreements(native: NativeTable, { commands: client, events, windows: clientWindows }: ClientMap): string[] {
  const problems = unmatched('command', native.commands.map((c) => c.name), Object.keys(client));
  for (const nativeCommand of native.commands) {
    const entry = client[nativeCommand.name];
    if (!entry) continue;
    const name = nativeCommand.name;
    if (nativeCommand.family !== entry.family) problems.push(`${name}: ${differs('family', entry.family, nativeCommand.family)}`);
    if (nativeCommand.result !== entry.result.text) {
      problems.push(`${name}: ${differs('result', entry.result.text, nativeCommand.result)}`);
    }
    const clientArgs = entry.args as Record<string, ArgShape>;
    problems.push(...unmatched('argument', nativeCommand.args.map((a) => a.name), Object.keys(clientArgs)).map((p) => `${name}: ${p}`));
    for (const nativeArg of nativeCommand.args) {
      const arg = clientArgs[nativeArg.name];
      if (!arg) continue;
      for (const field of ['type', 'required', 'nullable'] as const) {
        if (nativeArg[field] !== arg[field]) {
          problems.push(`${name}: argument ${nativeArg.name} has ${differs(field, arg[field], nativeArg[field])}`);
        }
      }
    }
  }
  problems.push(...unmatched('event', native.events.map((e) => e.name), Object.keys(events)));
  for (const nativeEvent of native.events) {
    const entry = events[nativeEvent.name];
    if (!entry) continue;
    if (nativeEvent.sender !== entry.sender) problems.push(`${nativeEvent.name}: ${differs('sender', entry.sender, nativeEvent.sender)}`);
    if (nativeEvent.payload !== entry.payload.text) {
      problems.push(`${nativeEvent.name}: ${differs('payload', entry.payload.text, nativeEvent.payload)}`);
    }
  }
  const sorted = (families: readonly string[] = []) => [...families].sort().join(', ');
  const windows = new Set([...Object.keys(native.windows), ...Object.keys(clientWindows)]);
  for (const window of windows) {
    const mine = sorted(clientWindows[window]);
    const theirs = sorted(native.windows[window]);
    if (mine !== theirs) problems.push(`window ${window}: ${differs('families', `[${mine}]`, `[${theirs}]`)}`);
  }
  return problems;
}

type ErrorTexts = Record<string, (...inputs: never[]) => string>;

/** The fake's error texts against the native program's, the same way. */
function errorDisagreements(native: NativeError[], fake: ErrorTexts): string[] {
  const problems = unmatched('error text', native.map((e) => e.of), Object.keys(fake), ERRORS_FILE);
  for (const { of, with: inputs, text } of native) {
    const word = fake[of] as ((...inputs: unknown[]) => string) | undefined;
    if (!word) continue;
    let worded: string;
    try {
      worded = word(...inputs);
    } catch (error) {
      worded = `(${String(error)})`;
    }
    if (worded !== text) {
      problems.push(`${of}(${inputs.map((i) => JSON.stringify(i)).join(', ')}): "${worded}" in ${ERRORS_FILE}, "${text}" natively`);
    }
  }
  return problems;
}

describe('the command map', () => {
  it('finds every kind of disagreement, in both directions', () => {
    const arg = (type: string, required = true, nullable = false) => ({ type, required, nullable }) as ArgShape;
    const result = (text: string) => ({ text });
    const native: NativeTable = {
      commands: [
        { name: 'a.same', family: 'a', args: [{ name: 'x', type: 'string', required: true, nullable: false }], result: 'null' },
        { name: 'a.native_only', family: 'a', args: [], result: 'null' },
        {
          name: 'a.args',
          family: 'a',
          args: [
            { name: 'n', type: 'integer', required: true, nullable: false },
            { name: 'o', type: 'object', required: false, nullable: true },
            { name: 'gone', type: 'string', required: true, nullable: false },
          ],
          result: 'string | null',
        },
      ],
      events: [
        { name: 'same', sender: 'native', payload: 'null' },
        { name: 'native-only', sender: 'native', payload: 'null' },
        { name: 'changed', sender: 'page', payload: '{theme: string}' },
      ],
      windows: { main: ['a', 'b'], differ: ['a', 'c'], native_only: ['a'] },
      errors: [],
    };
    const client: Record<string, CommandEntry> = {
      'a.same': { family: 'a', args: { x: arg('string') }, result: result('null') },
      'a.client_only': { family: 'b', args: {}, result: result('null') },
      'a.args': {
        family: 'b',
        args: { n: arg('string'), o: arg('object'), extra: arg('any') },
        result: result('string'),
      },
    };
    const events: Record<string, EventEntry> = {
      same: { sender: 'native', payload: result('null') },
      'client-only': { sender: 'page', payload: result('null') },
      changed: { sender: 'native', payload: result('{theme: integer}') },
    };
    const windows = { main: ['b', 'a'], differ: ['a', 'b'], client_only: ['a'] };
    expect(disagreements(native, { commands: client, events, windows })).toEqual([
      `a.native_only: command in the native table, missing from ${MAP_FILE}`,
      `a.client_only: command in ${MAP_FILE}, missing from the native table`,
      `a.args: family b in ${MAP_FILE}, a in the native table`,
      `a.args: result string in ${MAP_FILE}, string | null in the native table`,
      `a.args: gone: argument in the native table, missing from ${MAP_FILE}`,
      `a.args: extra: argument in ${MAP_FILE}, missing from the native table`,
      `a.args: argument n has type string in ${MAP_FILE}, integer in the native table`,
      `a.args: argument o has required true in ${MAP_FILE}, false in the native table`,
      `a.args: argument o has nullable false in ${MAP_FILE}, true in the native table`,
      `native-only: event in the native table, missing from ${MAP_FILE}`,
      `client-only: event in ${MAP_FILE}, missing from the native table`,
      `changed: sender native in ${MAP_FILE}, page in the native table`,
      `changed: payload {theme: integer} in ${MAP_FILE}, {theme: string} in the native table`,
      `window differ: families [a, b] in ${MAP_FILE}, [a, c] in the native table`,
      `window native_only: families [] in ${MAP_FILE}, [a] in the native table`,
      `window client_only: families [a] in ${MAP_FILE}, [] in the native table`,
    ]);
  });

  it("finds every way the fake's error texts can disagree with the native ones", () => {
    const native: NativeError[] = [
      { of: 'same', with: ['x'], text: 'Nothing x' },
      { of: 'reworded', with: ['x', 2], text: 'Bad x (2)' },
      { of: 'throws', with: [], text: 'Failed' },
      { of: 'native_only', with: [], text: 'Only here' },
    ];
    const fake: ErrorTexts = {
      same: (x: string) => `Nothing ${x}`,
      reworded: (x: string, n: number) => `Bad ${x}: ${n}`,
      throws: () => {
        throw new Error('cannot word it');
      },
      fake_only: () => 'Only there',
    };
    expect(errorDisagreements(native, fake)).toEqual([
      `native_only: error text in the native table, missing from ${ERRORS_FILE}`,
      `fake_only: error text in ${ERRORS_FILE}, missing from the native table`,
      `reworded("x", 2): "Bad x: 2" in ${ERRORS_FILE}, "Bad x (2)" natively`,
      `throws(): "(Error: cannot word it)" in ${ERRORS_FILE}, "Failed" natively`,
    ]);
  });

  it.runIf(dumpProgram)('agrees with the native command and event tables, window permissions and error texts', () => {
    const native = JSON.parse(execFileSync(dumpProgram!, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 })) as NativeTable;
    expect(native.commands.length).toBeGreaterThan(0);
    expect(native.events.length).toBeGreaterThan(0);
    expect(native.errors.length).toBeGreaterThan(0);
    expect(disagreements(native, { commands: COMMANDS, events: EVENTS, windows: WINDOW_FAMILIES })).toEqual([]);
    expect(errorDisagreements(native.errors, NATIVE_ERRORS)).toEqual([]);
  });
});
