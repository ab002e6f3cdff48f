import { resolve } from 'node:path';
import { defineConfig, mergeConfig, type Plugin } from 'vite';
import baseConfig from './vite.config.ts';

// The browser tests' build: the two documents as shipped, each with the
// in-memory native side loaded ahead of the application's scripts, plus a
// harness page that mounts single controls. Never shipped: it goes to
// dist-e2e, and the production build checks that no fake reaches dist.
const FAKE_ENTRY = '<script type="module" src="/src/testing/install-in-page.ts"></script>';

function installFakeBridge(): Plugin {
  return {
    name: 'quillo-install-fake-bridge',
    transformIndexHtml: {
      order: 'pre',
      handler(html) {
        const first = html.indexOf('<script type="module"');
        if (first < 0) throw new Error('page has no module script to precede');
        return html.slice(0, first) + FAKE_ENTRY + '\n    ' + html.slice(first);
      },
    },
  };
}

export default mergeConfig(
  baseConfig,
  defineConfig({
    plugins: [installFakeBridge()],
    build: {
      outDir: 'dist-e2e',
      sourcemap: false,
      rolldownOptions: {
        input: {
          harness: resolve(import.meta.dirname, 'e2e/harness.html'),
        },
      },
    },
  }),
);
