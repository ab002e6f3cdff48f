#!/usr/bin/env node
// Prompt store speed in the page (WebKitGTK, test build with the in-memory
// native side): reading 1,000 stored prompts with getAllPrompts
// plus the cache's sort, and creating one more on top of them. Each figure is
// the median of 20 runs, printed beside a reference measured in the same
// run: one bare store.get of the same list through the bridge, the floor any
// read pays. Goal: the read under 30 ms.
//
//   scripts/with-desktop.sh node bench/ui/prompt-store.mjs            (builds ui/dist-e2e first)
//   scripts/with-desktop.sh node bench/ui/prompt-store.mjs --no-build
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui');
const { startWebKit, serveDirectory } = await import(join(ui, 'e2e', 'webkit.mjs'));

const PROMPTS = 1000;
const RUNS = 20;
const READ_GOAL_MS = 30;

if (!process.argv.includes('--no-build')) {
  execFileSync('npx', ['vite', 'build', '--config', 'vite.e2e.config.ts', '--logLevel', 'warn'], {
    cwd: ui,
    stdio: 'inherit',
  });
}

const prompts = Array.from({ length: PROMPTS }, (_, i) => ({
  id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
  name: `Prompt ${i}`,
  prompt: `Rewrite the text in style number ${i}, keeping its meaning and its language.`,
  order: i,
  shortcut: i % 10 === 0 ? `Alt+Shift+${i % 9}` : null,
  provider: 'openai',
  model: 'gpt-5-nano',
  showDiff: i % 2 === 0,
  useSelectedText: true,
  createdAt: 1_700_000_000_000 + i,
  updatedAt: 1_700_000_000_000 + i,
}));

const server = await serveDirectory(join(ui, 'dist-e2e'));
const webkit = await startWebKit();
try {
  const { browser } = webkit;
  await browser.url(server.pageUrl('/e2e/harness.html', { seed: { files: { 'prompts.json': { prompts } } } }));
  await browser.waitUntil(() => browser.execute(() => window.__QUILLO_HARNESS__ !== undefined), { timeout: 30_000 });
  await browser.setTimeout({ script: 300_000 });

  const results = await browser.executeAsync(
    (runs, done) => (async () => {
      const { promptStore, sortPrompts, invoke } = window.__QUILLO_HARNESS__;
      const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const time = async (fn) => {
        const samples = [];
        await fn(); // warm-up: opens the store, compiles the code paths
        for (let i = 0; i < runs; i++) {
          const start = performance.now();
          await fn();
          samples.push(performance.now() - start);
        }
        return median(samples);
      };
      await promptStore.getAllPrompts(); // loads the store file once
      const reference = await time(() => invoke('store.get', { path: 'prompts.json', key: 'prompts' }));
      const read = await time(async () => sortPrompts(await promptStore.getAllPrompts()));
      let n = 0;
      const create = await time(() =>
        promptStore.createPrompt({
          name: `Bench ${n++}`,
          prompt: 'Fix the grammar.',
          shortcut: '',
          provider: 'openai',
          model: 'gpt-5-mini',
          showDiff: false,
          useSelectedText: true,
        }),
      );
      return { reference, read, create, count: (await promptStore.getAllPrompts()).length };
    })().then(done),
    RUNS,
  );

  const ms = (x) => `${x.toFixed(2)} ms`;
  const ratio = (x) => `${(x / results.reference).toFixed(1)}x`;
  console.log(`prompt store, ${PROMPTS} prompts, median of ${RUNS} runs (WebKitGTK)`);
  console.log(`  reference: store.get of the list   ${ms(results.reference)}`);
  console.log(`  getAllPrompts + cache sort         ${ms(results.read)}  (${ratio(results.read)} reference; goal < ${READ_GOAL_MS} ms: ${results.read < READ_GOAL_MS ? 'met' : 'NOT met'})`);
  console.log(`  createPrompt on top                ${ms(results.create)}  (${ratio(results.create)} reference)`);
  console.log(`  prompts stored at the end: ${results.count}`);
} finally {
  await webkit.close();
  await server.close();
}
