// What the test build's pages carry beside the application (see
// src/testing/install-in-page.ts), as seen from scripts run in the page.
import type { FakeBackend } from '../src/testing/fake-bridge';

declare global {
  interface Window {
    __QUILLO_FAKE__?: { backend: FakeBackend };
  }
}
