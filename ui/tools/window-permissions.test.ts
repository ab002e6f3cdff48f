// Each window's permissions against what its document's code calls: a
// family the code calls but the window lacks breaks the page, and a family
// the window has but never calls is a privilege a hijacked page could use.
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { COMMANDS, WINDOW_FAMILIES, isCommandName } from '../src/shared/commands';
import { documentCalls } from './document-calls';

const SRC = resolve(import.meta.dirname, '../src');
const ENTRIES = { main: 'main/main.tsx', prompt: 'prompt/main.tsx' } as const;

describe('window permissions', () => {
  for (const [window, entry] of Object.entries(ENTRIES) as [keyof typeof ENTRIES, string][]) {
    it(`grant the ${window} window exactly the families its code calls`, () => {
      const { commands, modules } = documentCalls(resolve(SRC, entry), SRC);
      expect(modules.length).toBeGreaterThan(10);
      expect(commands.filter((name) => !isCommandName(name))).toEqual([]);
      const used = [...new Set(commands.filter(isCommandName).map((name) => COMMANDS[name].family))].sort();
      expect(used).toEqual([...WINDOW_FAMILIES[window]].sort());
    });
  }

  it('finds calls through imports, conditionals and re-exports, but not through type imports', async () => {
    const { mkdtempSync, writeFileSync, mkdirSync } = await import('node:fs');
    const { tmpdir } = await import('node:os');
    const root = mkdtempSync(resolve(tmpdir(), 'document-calls-'));
    mkdirSync(resolve(root, 'lib'));
    writeFileSync(resolve(root, 'entry.tsx'), "import { a } from './lib/a';\nimport type { T } from './lib/typed';\nexport * from '@/lib/b';\na();\n");
    writeFileSync(resolve(root, 'lib/a.ts'), "export const a = (on: boolean) => invoke(on ? 'autostart.enable' : 'autostart.disable');\n");
    writeFileSync(resolve(root, 'lib/b.ts'), "export const b = () => invoke<string>('app.version', {});\n");
    writeFileSync(resolve(root, 'lib/typed.ts'), "export type T = 1;\ninvoke('updater.check');\n");
    const { commands } = documentCalls(resolve(root, 'entry.tsx'), root);
    expect(commands).toEqual(['app.version', 'autostart.disable', 'autostart.enable']);
  });
});
