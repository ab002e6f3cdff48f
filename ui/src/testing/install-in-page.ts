// Test builds only: loaded before the application's own scripts so that the
// page talks to an in-memory native side. Tests reach the backend through
// window.__QUILLO_FAKE__ (seed stores, emit events, script core commands).
import { FakeBackend } from './fake-bridge';

declare global {
  interface Window {
    __QUILLO_FAKE__?: { backend: FakeBackend };
  }
}

const label = location.pathname.endsWith('/prompt.html') ? 'prompt' : 'main';
const backend = new FakeBackend();
backend.attach(window, label);
window.__QUILLO_FAKE__ = { backend };
