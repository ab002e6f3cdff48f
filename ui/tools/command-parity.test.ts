// The command map against the table the native program builds. ctest runs
// this with QUILLO_COMMAND_TABLE_DUMP set to the program that prints that
// table; the pages' own suite has no native build at hand and skips it.
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { COMMANDS, WINDOW_FAMILIES, type ArgShape, type CommandSpec } from '../src/shared/commands';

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
}

interface NativeTable {
  commands: NativeCommand[];
  /** The families each window may call. */
  windows: Record<string, string[]>;
}

const MAP_FILE = 'ui/src/shared/commands.ts';
const dumpProgram = process.env.QUILLO_COMMAND_TABLE_DUMP;

/** Every disagreement, one readable line each; empty when both sides agree. */
function disagreements(native: NativeCommand[], client: Record<string, CommandSpec>): string[] {
  const problems: string[] = [];
  const nativeByName = new Map(native.map((c) => [c.name, c]));
  for (const name of nativeByName.keys()) {
    if (!Object.hasOwn(client, name)) problems.push(`${name}: in the native table, missing from ${MAP_FILE}`);
  }
  for (const [name, entry] of Object.entries(client)) {
    const nativeCommand = nativeByName.get(name);
    if (!nativeCommand) {
      problems.push(`${name}: in ${MAP_FILE}, missing from the native table`);
      continue;
    }
    if (nativeCommand.family !== entry.family) {
      problems.push(`${name}: family "${entry.family}" in ${MAP_FILE}, "${nativeCommand.family}" in the native table`);
    }
    const clientArgs = entry.args as Record<string, ArgShape>;
    const nativeArgs = new Map(nativeCommand.args.map((a) => [a.name, a]));
    for (const argName of nativeArgs.keys()) {
      if (!Object.hasOwn(clientArgs, argName)) {
        problems.push(`${name}: argument ${argName} in the native table, missing from ${MAP_FILE}`);
      }
    }
    for (const [argName, arg] of Object.entries(clientArgs)) {
      const nativeArg = nativeArgs.get(argName);
      if (!nativeArg) {
        problems.push(`${name}: argument ${argName} in ${MAP_FILE}, missing from the native table`);
        continue;
      }
      for (const field of ['type', 'required', 'nullable'] as const) {
        if (nativeArg[field] !== arg[field]) {
          problems.push(
            `${name}: argument ${argName} has ${field} ${String(arg[field])} in ${MAP_FILE}, ` +
              `${String(nativeArg[field])} in the native table`,
          );
        }
      }
    }
  }
  return problems;
}

describe('the command map', () => {
  it('finds every kind of disagreement, in both directions', () => {
    const native: NativeCommand[] = [
      { name: 'a.same', family: 'a', args: [{ name: 'x', type: 'string', required: true, nullable: false }] },
      { name: 'a.native_only', family: 'a', args: [] },
      {
        name: 'a.args',
        family: 'a',
        args: [
          { name: 'n', type: 'integer', required: true, nullable: false },
          { name: 'o', type: 'object', required: false, nullable: true },
          { name: 'gone', type: 'string', required: true, nullable: false },
        ],
      },
    ];
    const client: Record<string, CommandSpec> = {
      'a.same': { family: 'a', args: { x: { type: 'string', required: true, nullable: false } } },
      'a.client_only': { family: 'b', args: {} },
      'a.args': {
        family: 'b',
        args: {
          n: { type: 'string', required: true, nullable: false },
          o: { type: 'object', required: true, nullable: false },
          extra: { type: 'any', required: true, nullable: false },
        },
      },
    };
    expect(disagreements(native, client)).toEqual([
      `a.native_only: in the native table, missing from ${MAP_FILE}`,
      `a.client_only: in ${MAP_FILE}, missing from the native table`,
      `a.args: family "b" in ${MAP_FILE}, "a" in the native table`,
      `a.args: argument gone in the native table, missing from ${MAP_FILE}`,
      `a.args: argument n has type string in ${MAP_FILE}, integer in the native table`,
      `a.args: argument o has required true in ${MAP_FILE}, false in the native table`,
      `a.args: argument o has nullable false in ${MAP_FILE}, true in the native table`,
      `a.args: argument extra in ${MAP_FILE}, missing from the native table`,
    ]);
  });

  it.runIf(dumpProgram)('agrees with the native command table and window permissions', () => {
    const native = JSON.parse(execFileSync(dumpProgram!, { encoding: 'utf8' })) as NativeTable;
    expect(native.commands.length).toBeGreaterThan(0);
    expect(disagreements(native.commands, COMMANDS)).toEqual([]);
    const sorted = (lists: Record<string, readonly string[]>) =>
      Object.fromEntries(Object.entries(lists).map(([window, families]) => [window, [...families].sort()]));
    expect(sorted(native.windows)).toEqual(sorted(WINDOW_FAMILIES));
  });
});
