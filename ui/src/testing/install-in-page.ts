// Test builds only: loaded before the application's own scripts so that the
// page talks to an in-memory native side. Tests reach the backend through
// window.__QUILLO_FAKE__ (seed stores, emit events, script core commands).
import { FakeBackend, type Json } from './fake-bridge';

/** Set by a test before the page loads (see e2e/webkit.mjs). */
export interface PageSeed {
  /** Store files on "disk". */
  files?: Record<string, Json>;
  /** Keyring items: "service/account" → password. */
  keyring?: Record<string, string>;
  /** What take_pending_prompt answers first. */
  pendingPrompt?: Json;
  /** Runs once the backend exists, before the application starts: scripts core answers. */
  setup?: (backend: FakeBackend) => void;
}

declare global {
  interface Window {
    __QUILLO_FAKE__?: { backend: FakeBackend };
    __QUILLO_SEED__?: PageSeed;
  }
}

const label = location.pathname.endsWith('/prompt.html') ? 'prompt' : 'main';
const backend = new FakeBackend();
const seed = window.__QUILLO_SEED__ ?? {};
for (const [path, content] of Object.entries(seed.files ?? {})) backend.writeFile(path, content);
for (const [item, password] of Object.entries(seed.keyring ?? {})) {
  const [service, account] = item.split('/');
  backend.setPassword(service!, account!, password);
}
if (seed.pendingPrompt !== undefined) backend.pendingPrompt = seed.pendingPrompt;
seed.setup?.(backend);
backend.attach(window, label);
window.__QUILLO_FAKE__ = { backend };
