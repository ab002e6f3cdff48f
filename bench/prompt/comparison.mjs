#!/usr/bin/env node
// The prompt window's comparison view in WebKitGTK (test build): an input
// and an answer of 10,000 tokens each, 5% of the answer's tokens changed;
// tokenizing, the edit script and rendering the pieces, beside a plain
// character-level diff of the same texts by the same library (the edit
// script the view's library finds over the characters), 20 runs of each in
// turn. Goal: under 100 ms.
//
//   scripts/with-desktop.sh node bench/prompt/comparison.mjs [--no-build]
import { execFileSync } from 'node:child_process';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui');
const { startWebKit, serveDirectory } = await import(join(ui, 'e2e', 'webkit.mjs'));

const TOKENS = 10_000;
const CHANGED = 0.05;
const RUNS = 20;
const GOAL_MS = 100;

if (!process.argv.includes('--no-build')) {
  execFileSync('npx', ['vite', 'build', '--config', 'vite.e2e.config.ts', '--logLevel', 'warn'], { cwd: ui, stdio: 'inherit' });
}

// A fixed pseudo-random sequence, so every run compares the same texts.
let seed = 20_261_215;
const random = () => {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
};
const vocabulary = Array.from({ length: 400 }, (_, i) => `w${i.toString(36)}${'aeiou'[i % 5]}`);
const word = () => vocabulary[Math.floor(vocabulary.length * random() ** 2)];

// Tokens as the view splits them: words, single blanks, a comma or a line break now and then.
const input = [];
while (input.length < TOKENS) {
  input.push(word());
  input.push(random() < 0.08 ? '\n' : random() < 0.1 ? ',' : ' ');
}
input.length = TOKENS;
const answer = [...input];
let changed = 0;
while (changed < TOKENS * CHANGED) {
  const at = Math.floor(random() * TOKENS);
  if (answer[at] !== input[at] || !/^w/.test(answer[at])) continue;
  let replacement = word();
  while (replacement === input[at]) replacement = word();
  answer[at] = replacement;
  changed++;
}
const oldText = input.join('');
const newText = answer.join('');

const server = await serveDirectory(join(ui, 'dist-e2e'));
const webkit = await startWebKit();
try {
  const { browser } = webkit;
  await browser.url(server.pageUrl('/e2e/harness.html'));
  await browser.waitUntil(() => browser.execute(() => window.__QUILLO_HARNESS__ !== undefined), { timeout: 30_000 });
  await browser.setTimeout({ script: 1_800_000 });
  const sorted = (xs) => [...xs].sort((a, b) => a - b);
  const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
  const figures = (xs) => {
    const s = sorted(xs);
    return `median ${median(xs).toFixed(1)} ms, p90 ${s[Math.round(0.9 * (s.length - 1))].toFixed(1)}, max ${s.at(-1).toFixed(1)} (${xs.length} runs)`;
  };
  const load = () => `load average ${loadavg().map((x) => x.toFixed(2)).join(' ')}`;
  console.log(`${load()} before`);
  const view = [];
  const reference = [];
  await browser.execute((a, b) => window.__QUILLO_HARNESS__.timeComparison(a, b), oldText, newText); // warm-up
  // In turn, run by run, so the machine's noise falls on both alike.
  for (let i = 0; i < RUNS; i++) {
    view.push(await browser.execute((a, b) => window.__QUILLO_HARNESS__.timeComparison(a, b), oldText, newText));
    reference.push(await browser.execute((a, b) => window.__QUILLO_HARNESS__.timeCharacterDiff(a, b), oldText, newText));
  }
  console.log(`${load()} after`);
  const totals = view.map((t) => t.total);
  const v = median(totals);
  const r = median(reference);
  console.log(`comparison view, ${TOKENS} tokens, ${changed} changed (${CHANGED * 100}%), ${oldText.length} characters (WebKitGTK)`);
  console.log(`  reference: character diff, same texts, same library  ${figures(reference)}`);
  console.log(`  tokenize + edit script + render                      ${figures(totals)}`);
  console.log(`    of which tokenize + edit script                    ${figures(view.map((t) => t.script))}`);
  console.log(`  view / reference (medians): ${(v / r).toFixed(2)}x; goal: view under ${GOAL_MS} ms: ${v < GOAL_MS ? 'met' : 'NOT met'}`);
} finally {
  await webkit.close();
  await server.close();
}
