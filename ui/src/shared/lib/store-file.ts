// Client side of the native key-value store service. The service keeps one
// copy of each file per process, so a handle here is only the file's name.
import { invoke } from '../bridge';

import type { ListPiece, StoreExpectation, StoredEntry, StoreValue, WriteOutcome } from '../wire/store';

export type { ListPiece, StoreExpectation, StoredEntry, StoreValue, WriteOutcome };

export class StoreFile {
  constructor(readonly path: string) {}

  /** With `known`, the revision whose value the caller holds: answers `unchanged` without the value while it is current. */
  get(key: string, known?: number): Promise<StoredEntry> {
    return invoke('store.get', { path: this.path, key, known });
  }

  async set(key: string, value: StoreValue): Promise<void> {
    await invoke('store.set', { path: this.path, key, value });
  }

  /**
   * Sets the key only while it still holds what `get` answered (its revision,
   * or its value); not written when another change came in between (read
   * again, then retry).
   */
  compareAndSet(key: string, expected: StoreExpectation, value: StoreValue): Promise<WriteOutcome> {
    return invoke('store.compare_and_set', { path: this.path, key, expected, value });
  }

  /**
   * Writes a list as its changes from the list read at `revision` (see
   * ListPiece), only while the key is still at that revision. With `save`,
   * the file is saved in the same call; when the save fails, the key is put
   * back to the list it held and the call fails with the save's error.
   */
  compareAndPatch(key: string, revision: number, pieces: ListPiece[], options: { save?: boolean } = {}): Promise<WriteOutcome> {
    return invoke('store.compare_and_patch', { path: this.path, key, revision, pieces, save: options.save });
  }

  /** Whether the key existed. */
  delete(key: string): Promise<boolean> {
    return invoke('store.delete', { path: this.path, key });
  }

  entries(): Promise<Record<string, StoreValue>> {
    return invoke('store.entries', { path: this.path });
  }

  async save(): Promise<void> {
    await invoke('store.save', { path: this.path });
  }
}

export async function openStoreFile(path: string, defaults: Record<string, StoreValue>): Promise<StoreFile> {
  await invoke('store.load', { path, defaults });
  return new StoreFile(path);
}

/**
 * Opens the file once per document; concurrent first callers share the open.
 * A failed open is remembered: later calls fail the same way, so a broken
 * file is reported consistently instead of being retried on every click.
 */
export function stickyStoreOpener(path: string, defaults: Record<string, StoreValue>): () => Promise<StoreFile> {
  let opening: Promise<StoreFile> | undefined;
  return () => (opening ??= openStoreFile(path, defaults));
}
