import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    testTimeout: 60_000,
    // Starting the browser takes several seconds on a busy machine.
    hookTimeout: 120_000,
    // One browser at a time: the machine's cores are shared.
    fileParallelism: false,
    // A page on a loaded machine can take seconds to settle; polls stay bounded.
    expect: { poll: { timeout: 15_000, interval: 100 } },
  },
});
