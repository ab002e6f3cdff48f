// What store.get answers: a stored null and an absent key both read as null
// in `value`; `exists` tells them apart.
export type StoreValue = unknown;

export interface StoredEntry {
  exists: boolean;
  value: StoreValue;
}
