// Loads "documents" for Vitest: each call gets fresh module instances (its
// own bridge, its own per-document singletons) wired to a shared backend, the
// way the two windows of the application share one native side.
import { vi } from 'vitest';
import { FakeBackend, type FakeDocument } from './fake-bridge';

export interface LoadedDocument<M> {
  doc: FakeDocument;
  modules: M;
}

export async function openDocument<M>(
  backend: FakeBackend,
  label: string,
  load: () => Promise<M>,
): Promise<LoadedDocument<M>> {
  vi.resetModules();
  const doc = backend.attach(window, label);
  // The bridge takes the handler when it loads, so this document keeps
  // talking to its own handler after another document is attached.
  await import('@/shared/bridge');
  const modules = await load();
  doc.bindDelivery(window.__QUILLO__);
  return { doc, modules };
}

/** A fresh backend with one document loaded into it. */
export async function openFreshDocument<M>(
  label: string,
  load: () => Promise<M>,
): Promise<LoadedDocument<M> & { backend: FakeBackend }> {
  const backend = new FakeBackend();
  return { backend, ...(await openDocument(backend, label, load)) };
}
