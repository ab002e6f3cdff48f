import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The native side serves dist/ at quillo://app/, so asset URLs are absolute
// from the scheme's root.
export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss()],
  resolve: { alias: { '@': resolve(import.meta.dirname, 'src') } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The preload polyfill is injected as an inline script, which the pages'
    // content security policy forbids; WebKit supports modulepreload natively.
    modulePreload: { polyfill: false },
    // Keep every asset a file: data: URLs would be fine for images but not for
    // anything that could become a script.
    assetsInlineLimit: 0,
    rolldownOptions: {
      input: {
        main: resolve(import.meta.dirname, 'index.html'),
        prompt: resolve(import.meta.dirname, 'prompt.html'),
      },
      // The code both documents share (React, the bridge, the design system)
      // is one chunk. Left unnamed, the bundler names it after one of its
      // modules, and the first one is the shared stylesheet: the pages then
      // preload a "styles-*.js" that looks like a stray request for the CSS.
      output: { codeSplitting: { groups: [{ name: 'shared', minShareCount: 2 }] } },
    },
  },
});
