// Test builds only: loaded before the application's own scripts so that the
// page talks to an in-memory native side. Tests reach the backend through
// window.__QUILLO_FAKE__ (seed stores, emit events, script core commands).
import { FakeBackend, type Json } from './fake-bridge';

declare global {
  interface Window {
    __QUILLO_FAKE__?: { backend: FakeBackend };
    /** Set by a test before the page loads: store files to start with. */
    __QUILLO_SEED__?: { files?: Record<string, Json> };
  }
}

const label = location.pathname.endsWith('/prompt.html') ? 'prompt' : 'main';
const backend = new FakeBackend();
for (const [path, content] of Object.entries(window.__QUILLO_SEED__?.files ?? {})) {
  backend.writeFile(path, content);
}
backend.attach(window, label);
window.__QUILLO_FAKE__ = { backend };
