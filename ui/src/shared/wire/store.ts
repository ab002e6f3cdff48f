// What store.get answers: a stored null and an absent key both read as null
// in `value`; `exists` tells them apart. `revision` changes whenever the
// key's value may have and is never given twice; a read that names the
// revision its caller holds (`known`) answers `unchanged` and leaves the
// value out (null), so a list of a thousand prompts is not sent again.
export type StoreValue = unknown;

export interface StoredEntry {
  exists: boolean;
  value: StoreValue;
  revision: number;
  unchanged: boolean;
}

/** What a conditional write expects the key to hold: a revision read, or a value read. */
export type StoreExpectation = { revision: number } | { exists: boolean; value: StoreValue };

/** What a conditional write answers: whether it wrote, and the key's revision after it. */
export interface WriteOutcome {
  written: boolean;
  revision: number;
}

/**
 * One piece of a list written as its changes from the list read at a
 * revision: a run of the read list's items kept as they are ([from, count]),
 * one of its items with some fields replaced or added, or a new item. The
 * new list is the pieces in order; each read item is used at most once.
 */
export type ListPiece = [from: number, count: number] | { from: number; merge: Record<string, unknown> } | { value: unknown };
