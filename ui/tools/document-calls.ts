// Which commands a document's code can call: every module reachable by
// import from the document's entry, and in each the command names given to
// `invoke`. Module-wide, so a module imported for one function counts with
// all of its calls: the answer never leaves out a call the code can make.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';

const SOURCE_EXTENSIONS = ['.ts', '.tsx'];

function resolveImport(from: string, specifier: string, srcRoot: string): string | undefined {
  let base: string;
  if (specifier.startsWith('@/')) base = join(srcRoot, specifier.slice(2));
  else if (specifier.startsWith('.')) base = resolve(dirname(from), specifier);
  else return undefined; // a package: not the project's code
  const candidates = [
    base,
    ...SOURCE_EXTENSIONS.map((ext) => base + ext),
    ...SOURCE_EXTENSIONS.map((ext) => join(base, 'index' + ext)),
  ];
  return candidates.find((c) => SOURCE_EXTENSIONS.some((ext) => c.endsWith(ext)) && existsSync(c));
}

/** Every string literal inside an expression (a conditional picks one of several names). */
function literalsIn(node: ts.Node, out: string[]): void {
  if (ts.isStringLiteralLike(node)) out.push(node.text);
  ts.forEachChild(node, (child) => literalsIn(child, out));
}

export interface DocumentCalls {
  /** Command names, sorted. */
  commands: string[];
  /** Modules read, relative to the source root. */
  modules: string[];
}

// Erased when compiled: `import type ...` and `export type ... from`.
function typeOnly(node: ts.ImportDeclaration | ts.ExportDeclaration): boolean {
  return ts.isImportDeclaration(node) ? node.importClause?.isTypeOnly === true : node.isTypeOnly;
}

export function documentCalls(entry: string, sourceRoot: string): DocumentCalls {
  const srcRoot = resolve(sourceRoot);
  const seen = new Set<string>();
  const commands = new Set<string>();
  const queue = [resolve(entry)];
  while (queue.length > 0) {
    const file = queue.pop()!;
    if (seen.has(file)) continue;
    seen.add(file);
    const source = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true);
    const visit = (node: ts.Node): void => {
      const specifier =
        (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) &&
        !typeOnly(node) &&
        node.moduleSpecifier &&
        ts.isStringLiteral(node.moduleSpecifier)
          ? node.moduleSpecifier.text
          : ts.isCallExpression(node) &&
              node.expression.kind === ts.SyntaxKind.ImportKeyword &&
              node.arguments[0] &&
              ts.isStringLiteral(node.arguments[0])
            ? node.arguments[0].text
            : undefined;
      if (specifier) {
        const target = resolveImport(file, specifier, srcRoot);
        if (target) queue.push(target);
      }
      if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === 'invoke') {
        const names: string[] = [];
        if (node.arguments[0]) literalsIn(node.arguments[0], names);
        for (const name of names) commands.add(name);
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return {
    commands: [...commands].sort(),
    modules: [...seen].map((f) => relative(srcRoot, f)).sort(),
  };
}
