// The owner of the prompt library in prompts.json. Every window document
// has its own instance; they meet in the native store service, which holds
// one copy of the file, so what one window saved is what the next read
// anywhere returns. After each change the core is told about the tray
// entries and the per-prompt shortcuts.
import { invoke, rejectionText } from '../bridge';
import { isPlainObject, jsonEqual } from '../lib/json';
import { openStoreFile, type ListPiece, type StoreFile, type StoreValue, type WriteOutcome } from '../lib/store-file';
import { TRAY_SETTLE_MS } from '../timing';
import { PROMPT_DEFAULTS } from './prompt-defaults';
import type { Prompt, PromptChanges, PromptInput, TrayPromptEntry } from './prompt-types';

export const PROMPTS_FILE = 'prompts.json';
export const PROMPTS_KEY = 'prompts';
export { PROMPT_DEFAULTS };

// Timestamps a record lacks are taken as the moment this document loaded the
// store, one fixed value, so repeated reads of an unrepaired file agree.
const LOADED_AT = Date.now();


type RawRecord = Record<string, unknown>;

const isPositiveNumber = (v: unknown): v is number =>
  typeof v === 'number' && Number.isFinite(v) && v > 0;

export const hasShortcut = (record: { shortcut?: unknown }): record is { shortcut: string } =>
  typeof record.shortcut === 'string' && record.shortcut.length > 0;

const usesSelectedText = (record: RawRecord): boolean =>
  typeof record.useSelectedText === 'boolean' ? record.useSelectedText : true;

// What the core's registration of a prompt's shortcut is made of; '' for none.
const registrationOf = (record: Prompt): string =>
  hasShortcut(record) ? `${record.shortcut}\u0000${String(usesSelectedText(record))}` : '';

/** The record completed with the defaults; keys present as null stay null. */
export function mergePromptDefaults(record: RawRecord): Prompt {
  return {
    ...PROMPT_DEFAULTS,
    ...record,
    createdAt: isPositiveNumber(record.createdAt) ? record.createdAt : LOADED_AT,
    updatedAt: isPositiveNumber(record.updatedAt) ? record.updatedAt : LOADED_AT,
  } as Prompt;
}

function compareByOrderThenCreated(a: RawRecord, b: RawRecord): number {
  const byOrder = (a.order as number) - (b.order as number);
  if (byOrder !== 0) return byOrder;
  // Without numeric creation times both count as equal and keep their place.
  if (typeof a.createdAt === 'number' && typeof b.createdAt === 'number') return a.createdAt - b.createdAt;
  return 0;
}

/** Renumbers to 0..n-1 in display order; says whether any order changed. */
export function normalizePromptOrder<T extends RawRecord>(list: readonly T[]): { prompts: T[]; changed: boolean } {
  let changed = false;
  const numbered = list.map((record, index) => {
    if (typeof record.order === 'number' && !Number.isNaN(record.order)) return record;
    changed = true;
    return { ...record, order: index };
  });
  const sorted = [...numbered].sort(compareByOrderThenCreated);
  const prompts = sorted.map((record, position) => {
    if (record.order === position) return record;
    changed = true;
    return { ...record, order: position };
  });
  return { prompts, changed };
}

/** Sort used by every cached list: order, then creation time. */
export function sortPrompts(list: readonly Prompt[]): Prompt[] {
  return [...list].sort(compareByOrderThenCreated);
}

const isPromptRecord = (entry: unknown): entry is RawRecord =>
  isPlainObject(entry) && typeof entry.id === 'string' && entry.id.length > 0;

export function toTrayEntry(prompt: Prompt): TrayPromptEntry {
  return {
    id: prompt.id,
    // The core parses the entries strictly; a hand-edited null name must not
    // make it refuse the whole menu.
    name: typeof prompt.name === 'string' ? prompt.name : PROMPT_DEFAULTS.name,
    useSelectedText: usesSelectedText(prompt),
  };
}

// A failure that already has its own log line; the operation's catch-all
// passes it on without logging it a second time.
class Reported {
  constructor(readonly reason: unknown) {}
}

async function reportOnFailure<T>(message: string, step: () => Promise<T>): Promise<T> {
  try {
    return await step();
  } catch (reason) {
    console.error(message, reason);
    throw new Reported(reason);
  }
}

function passOn(message: string, reason: unknown): never {
  if (reason instanceof Reported) throw reason.reason;
  console.error(message, reason);
  throw reason;
}

/**
 * The core refused a prompt's new shortcut (held by another prompt or
 * application, or one of the keystrokes the program sends). The prompt was
 * saved without it: a new prompt has no shortcut, a changed one keeps the
 * shortcut it had.
 */
export class ShortcutRefused extends Error {
  /** The core's reason, as text. */
  readonly why: string;
  constructor(
    readonly shortcut: string,
    reason: unknown,
  ) {
    const why = rejectionText(reason);
    super(`The shortcut was not saved: ${why}`);
    this.name = 'ShortcutRefused';
    this.why = why;
  }
}

/** A change of the list: the list to write and what the caller gets, or nothing to write. */
type Change<T> = { written: Prompt[]; result: T } | { unchanged: T };
/** A change's result, and the list it wrote when it wrote one. */
interface Committed<T> {
  result: T;
  written?: Prompt[];
}

// How often a change is tried again after another change came first. Each
// retry means someone else's change landed, so a few are plenty.
const MAX_ATTEMPTS = 8;
export const LIST_KEPT_CHANGING = 'The prompt list kept changing while this change was saved; please try again.';

// What was read: the list's revision (to write against), its value as stored
// (to put back after a failed save) and the repaired list made of it.
interface ListRead {
  revision: number;
  value: StoreValue;
  stored: Prompt[];
  repaired: boolean;
}

function listReadOf(value: StoreValue, revision: number): ListRead {
  let working: unknown[] = [];
  if (Array.isArray(value)) {
    working = value;
  } else if (value !== null && value !== undefined) {
    // Left in the file on purpose: the next change writes an array.
    console.error('Prompts store contains non-array data, resetting to empty array');
  }
  const kept = working.filter(isPromptRecord);
  const dropped = working.length - kept.length;
  if (dropped > 0) console.warn(`Filtered out ${dropped} invalid prompts`);
  const { prompts: ordered, changed } = normalizePromptOrder(kept);
  const stored = ordered.map(mergePromptDefaults);
  return { revision, value, stored, repaired: changed || !jsonEqual(stored, kept) };
}

/**
 * The pieces that make `after` of `before`, the list as the store holds it:
 * records found in it by id are kept (runs of them as one piece) or have
 * their changed fields merged; the others are sent whole, as is a record
 * that lost a field (a merge only replaces or adds).
 */
export function listChanges(before: readonly unknown[], after: readonly RawRecord[]): ListPiece[] {
  const positions = new Map<string, number>();
  before.forEach((item, index) => {
    if (isPromptRecord(item) && !positions.has(item.id as string)) positions.set(item.id as string, index);
  });
  const used = new Set<number>();
  const pieces: ListPiece[] = [];
  for (const record of after) {
    const from = typeof record.id === 'string' ? positions.get(record.id) : undefined;
    const base = from === undefined || used.has(from) ? undefined : (before[from] as RawRecord);
    const merge = base && changedFields(base, record);
    if (from === undefined || !merge) {
      pieces.push({ value: record });
      continue;
    }
    used.add(from);
    const last = pieces.at(-1);
    if (Object.keys(merge).length > 0) pieces.push({ from, merge });
    else if (Array.isArray(last) && last[0] + last[1] === from) last[1]++;
    else pieces.push([from, 1]);
  }
  return pieces;
}

// The fields of `after` that differ from `before`'s, or undefined when
// `after` lacks one of `before`'s fields (a merge cannot remove a field).
// Run for every record of a long list: fields are mostly text and numbers,
// compared as such before any deeper comparison.
function changedFields(before: RawRecord, after: RawRecord): RawRecord | undefined {
  for (const key in before) if (!Object.hasOwn(after, key)) return undefined;
  const changed: RawRecord = {};
  for (const key in after) {
    const a = before[key];
    const b = after[key];
    if (a !== b && (typeof a !== 'object' || typeof b !== 'object' || !jsonEqual(a, b))) changed[key] = b;
  }
  return changed;
}

/**
 * The list as the store holds it once written: JSON drops a field whose
 * value is undefined. A list without such fields is itself (nothing to copy
 * in a long library); `dropped` says whether any was left out.
 */
function asStored(list: readonly Prompt[]): { stored: RawRecord[]; dropped: boolean } {
  let dropped = false;
  const stored = list.map((record: RawRecord) => {
    if (!Object.values(record).includes(undefined)) return record;
    dropped = true;
    return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined));
  });
  return { stored, dropped };
}

let instance: PromptStore | undefined;

export class PromptStore {
  #store: StoreFile | undefined;
  #opening: Promise<StoreFile> | undefined;
  // This document's changes, one after the other, so that their effects on
  // the shortcuts and the tray come in the order the changes were made.
  #queue: Promise<unknown> = Promise.resolve();
  // This document's tray updates, one after the other, and the next one
  // while it waits for changes to pause.
  #tray: Promise<void> = Promise.resolve();
  #trayTimer: ReturnType<typeof setTimeout> | undefined;
  // The last list read or written, kept so that a read while the store still
  // holds its revision need not carry the whole list across the bridge again.
  #last: ListRead | undefined;

  /** The document's one instance. */
  static getInstance(): PromptStore {
    return (instance ??= new PromptStore());
  }

  /** Opens prompts.json on first use; a failed open is tried again next time. */
  getStore(): Promise<StoreFile> {
    if (this.#store) return Promise.resolve(this.#store);
    this.#opening ??= openStoreFile(PROMPTS_FILE, { [PROMPTS_KEY]: [] }).then(
      (store) => {
        this.#store = store;
        this.#opening = undefined;
        return store;
      },
      (reason: unknown) => {
        this.#opening = undefined;
        console.error('Failed to load prompt store:', reason);
        throw reason;
      },
    );
    return this.#opening;
  }

  /** The repaired, ordered list. Never fails: any failure reads as empty. */
  async getAllPrompts(): Promise<Prompt[]> {
    try {
      const store = await this.getStore();
      let read: ListRead;
      try {
        read = await this.#read(store);
      } catch (reason) {
        console.error('Failed to read prompts from store:', reason);
        return [];
      }
      if (read.repaired) {
        try {
          // Only over what was read: a change made meanwhile wins, and the
          // next read repairs what it wrote.
          const outcome = await store.compareAndSet(PROMPTS_KEY, { revision: read.revision }, read.stored);
          if (outcome.written) {
            this.#remember(outcome.revision, read.stored);
            await this.save();
          }
        } catch (reason) {
          console.error('Failed to save prompts to store:', reason);
        }
      }
      return read.stored;
    } catch (reason) {
      console.error('Critical error in getAllPrompts:', reason);
      return [];
    }
  }

  async #read(store: StoreFile): Promise<ListRead> {
    const known = this.#last;
    const entry = await store.get(PROMPTS_KEY, known?.revision);
    if (entry.unchanged && known?.revision === entry.revision) return known;
    const read = listReadOf(entry.value, entry.revision);
    // Revisions only grow: a read answered before this document's own write
    // must not replace the list that write left.
    if (!this.#last || read.revision > this.#last.revision) this.#last = read;
    return read;
  }

  // Keeps what this document has just written as the list of that revision,
  // as a read would give it back: through JSON, which drops what it cannot
  // carry (an undefined field), so the copy matches the store's.
  #remember(revision: number, written: readonly Prompt[]): void {
    this.#last = listReadOf(JSON.parse(JSON.stringify(written)) as StoreValue, revision);
  }

  async getPromptById(id: string): Promise<Prompt | null> {
    return (await this.getAllPrompts()).find((p) => p.id === id) ?? null;
  }

  /**
   * Runs one change of this document after the ones before it. Each change
   * leaves a User Timing entry ("quillo:prompt-<kind>", from its start to
   * its end, tray included) that the benches read in the real program.
   */
  #enqueue<T>(kind: string, change: () => Promise<T>): Promise<T> {
    const timed = async () => {
      const start = performance.now();
      try {
        return await change();
      } finally {
        performance.measure(`quillo:prompt-${kind}`, { start });
      }
    };
    const next = this.#queue.then(timed, timed);
    this.#queue = next.catch(() => undefined);
    return next;
  }

  /**
   * Applies `change` to the list as stored and writes the outcome, saved.
   * The write lands only over the list it was made from: when another
   * window (or document) changed the list in between, the change is made
   * again on the new list, so neither change is lost.
   */
  async #commit<T>(store: StoreFile, change: (prompts: Prompt[]) => Change<T>): Promise<Committed<T>> {
    for (let attempt = 0; attempt < MAX_ATTEMPTS; attempt++) {
      // The first try writes over the list this document last read or wrote,
      // unread: when another change came in between, the write is refused by
      // its revision and the next try reads.
      const read = attempt === 0 && this.#last ? this.#last : await this.#read(store);
      const outcome = change(read.stored);
      if ('unchanged' in outcome) return { result: outcome.unchanged };
      const { stored, dropped } = asStored(outcome.written);
      const wrote = await this.#writeSaved(store, read, stored);
      if (!wrote.written) continue;
      // What this document has just written is the list of that revision,
      // as a read would give it back. A change writes its list ordered and
      // completed, so only a list that lost a field needs the read's repair.
      this.#last = dropped
        ? listReadOf(stored, wrote.revision)
        : { revision: wrote.revision, value: stored, stored: outcome.written, repaired: false };
      return { result: outcome.result, written: outcome.written };
    }
    throw LIST_KEPT_CHANGING;
  }

  // Writes the list over the one read and saves it. A list read as a list
  // crosses as its changes, saved in the same call: a change of one prompt
  // in a long library is then a few bytes, not the whole file. When the save
  // fails the shared copy is put back to what is on disk, so every window
  // reads what the failed save left.
  async #writeSaved(store: StoreFile, read: ListRead, list: RawRecord[]): Promise<WriteOutcome> {
    if (Array.isArray(read.value)) {
      try {
        return await store.compareAndPatch(PROMPTS_KEY, read.revision, listChanges(read.value, list), { save: true });
      } catch (reason) {
        this.#last = undefined;
        console.error('Failed to save prompt store:', reason);
        throw reason;
      }
    }
    const wrote = await store.compareAndSet(PROMPTS_KEY, { revision: read.revision }, list);
    if (!wrote.written) return wrote;
    try {
      await this.save();
    } catch (reason) {
      this.#last = undefined;
      try {
        await store.compareAndSet(PROMPTS_KEY, { revision: wrote.revision }, read.value);
      } catch (undo) {
        console.error('Failed to restore the prompt list after a failed save:', undo);
      }
      throw reason;
    }
    return wrote;
  }

  /**
   * Saves a new prompt. Its shortcut is registered first: one the core
   * refuses is not stored as if it worked, the prompt is saved without it
   * and the call fails with ShortcutRefused.
   */
  createPrompt(input: PromptInput): Promise<Prompt> {
    return this.#enqueue('create', async () => {
      try {
        const store = await this.getStore();
        const id = crypto.randomUUID();
        const refused = await this.#registerFirst(mergePromptDefaults({ ...input, id }));
        let committed: Committed<Prompt | undefined>;
        try {
          committed = await this.#commit(store, (prompts) => {
            const now = Date.now();
            const record: RawRecord = {
              ...input,
              id,
              createdAt: now,
              updatedAt: now,
              order: typeof input.order === 'number' ? input.order : prompts.length,
            };
            if (refused) record.shortcut = '';
            const written = normalizePromptOrder([...prompts, record]).prompts.map(mergePromptDefaults);
            return { written, result: written.find((p) => p.id === id) };
          });
        } catch (reason) {
          if (!refused && hasShortcut(input)) await this.#unregisterShortcut(id);
          throw reason;
        }
        const created = committed.result;
        if (!created) throw new Error('Failed to find created prompt after save');
        this.#trayAfter(committed.written);
        if (refused) throw refused;
        return created;
      } catch (reason) {
        if (!(reason instanceof ShortcutRefused)) console.error('Failed to create prompt:', reason);
        throw reason;
      }
    });
  }

  /**
   * The record as stored, or null when no record has this id. A new shortcut
   * (or a new useSelectedText for one) is registered before anything is
   * written: one the core refuses leaves the record with its old shortcut,
   * the other changes are saved, and the call fails with ShortcutRefused.
   * Otherwise the core hears only of what changed: the tray when an entry of
   * it did, the shortcut when it or what it captures did (the prompt
   * window's "Show diff" choice touches neither).
   */
  updatePrompt(id: string, changes: PromptChanges): Promise<Prompt | null> {
    return this.#enqueue('update', async () => {
      try {
        const store = await this.getStore();
        const before = (await this.#read(store)).stored.find((p) => p.id === id);
        if (!before) return null;
        const wanted = mergePromptDefaults({ ...before, ...changes, id });
        // The core's registration replaces the prompt's old one in one step,
        // and keeps the old one when it refuses the new.
        const registersNew = hasShortcut(wanted) && registrationOf(before) !== registrationOf(wanted);
        const refused = registersNew ? await this.#registerFirst(wanted) : undefined;
        const applied: PromptChanges = refused ? { ...changes, shortcut: before.shortcut } : changes;
        let committed: Committed<{ old: Prompt; stored: Prompt; trayChanged: boolean } | null>;
        try {
          committed = await reportOnFailure('Failed to save updated prompt:', () =>
            this.#commit(store, (prompts): Change<{ old: Prompt; stored: Prompt; trayChanged: boolean } | null> => {
              const old = prompts.find((p) => p.id === id);
              if (!old) return { unchanged: null };
              // The id is the record's identity: changes never move it.
              const updated = { ...old, ...applied, id, updatedAt: Date.now() };
              const written = normalizePromptOrder(prompts.map((p) => (p.id === id ? updated : p))).prompts.map(
                mergePromptDefaults,
              );
              const trayChanged = !jsonEqual(prompts.map(toTrayEntry), written.map(toTrayEntry));
              return { written, result: { old, stored: written.find((p) => p.id === id)!, trayChanged } };
            }),
          );
        } catch (reason) {
          // The file keeps the old record: the core goes back to its shortcut.
          if (registersNew && !refused) {
            if (hasShortcut(before)) await this.#registerReported(before).catch(() => undefined);
            else await this.#unregisterShortcut(id);
          }
          throw reason;
        }
        if (!committed.result) return null;
        const { old, stored, trayChanged } = committed.result;
        if (trayChanged) this.#trayAfter(committed.written);
        const registeredAlready = registersNew && !refused && registrationOf(stored) === registrationOf(wanted);
        if (registrationOf(old) !== registrationOf(stored) && !registeredAlready) {
          if (hasShortcut(old)) await this.#unregisterShortcut(id);
          if (hasShortcut(stored)) await this.#registerReported(stored);
        }
        if (refused) throw refused;
        return stored;
      } catch (reason) {
        if (reason instanceof ShortcutRefused) throw reason;
        return passOn('Failed to update prompt:', reason);
      }
    });
  }

  /** true when deleted, false when no record has this id. */
  deletePrompt(id: string): Promise<boolean> {
    return this.#enqueue('delete', async () => {
      try {
        const store = await this.getStore();
        // The list this document last read or wrote is the one the write
        // goes over first, so the record is looked up there without a
        // crossing; one it does not hold may have come from another window.
        const find = (read: ListRead) => read.stored.find((p) => p.id === id);
        const target = (this.#last && find(this.#last)) ?? find(await this.#read(store));
        if (!target) return false;
        const unregistered = hasShortcut(target);
        if (unregistered) await this.#unregisterShortcut(id);
        let removed: Prompt | undefined;
        const { result: deleted, written } = await reportOnFailure('Failed to save after deleting prompt:', () =>
          this.#commit(store, (prompts): Change<boolean> => {
            removed = prompts.find((p) => p.id === id);
            return removed
              ? { written: normalizePromptOrder(prompts.filter((p) => p.id !== id)).prompts.map(mergePromptDefaults), result: true }
              : { unchanged: false };
          }),
        );
        // Another window gave the record a shortcut after it was looked up:
        // the deleted prompt's shortcut must not outlive it.
        if (deleted && !unregistered && removed && hasShortcut(removed)) await this.#unregisterShortcut(id);
        if (deleted) this.#trayAfter(written);
        return deleted;
      } catch (reason) {
        return passOn('Failed to delete prompt:', reason);
      }
    });
  }

  /** Ids first in the given order (unknown ids and repeats ignored), then the rest. */
  reorderPrompts(ids: readonly string[]): Promise<Prompt[]> {
    return this.#enqueue('reorder', async () => {
      try {
        const store = await this.getStore();
        const { result: written } = await reportOnFailure('Failed to save reordered prompts:', () =>
          this.#commit(store, (prompts) => {
            const byId = new Map(prompts.map((p) => [p.id, p]));
            const result: Prompt[] = [];
            for (const id of ids) {
              const record = byId.get(id);
              if (!record) continue;
              result.push(record);
              byId.delete(id);
            }
            for (const record of prompts) if (byId.has(record.id)) result.push(record);
            const now = Date.now();
            const list = result
              .map((record, position) =>
                record.order === position ? record : { ...record, order: position, updatedAt: now },
              )
              .map(mergePromptDefaults);
            return { written: list, result: list };
          }),
        );
        this.#trayAfter(written);
        return written;
      } catch (reason) {
        return passOn('Failed to reorder prompts:', reason);
      }
    });
  }

  /** Registers the record's shortcut with the core; fails when it is refused. */
  async registerShortcutForPrompt(record: Prompt): Promise<void> {
    if (!hasShortcut(record)) return;
    try {
      await invoke('register_prompt_shortcut_command', {
        promptId: record.id,
        shortcut: record.shortcut,
        useSelectedText: usesSelectedText(record),
      });
    } catch (reason) {
      console.error(`Failed to register shortcut for prompt "${record.name}":`, reason);
      throw reason;
    }
  }

  /**
   * Sends the tray entries to the core; failures are logged only. A change
   * passes the list it has just written: reading a thousand prompts back
   * would cost as much again as the change itself.
   */
  async updateTrayMenu(written?: readonly Prompt[]): Promise<void> {
    try {
      const prompts = written ?? (await this.getAllPrompts());
      await invoke('update_tray_prompts', { prompts: prompts.map(toTrayEntry) });
    } catch (reason) {
      console.error('Failed to update tray menu:', reason);
    }
  }

  /**
   * Sends the tray entries of a list just written once changes have paused
   * (TRAY_SETTLE_MS), after the ones sent before, without holding up the
   * change: the menu cannot fail the change (its failures are only logged),
   * and on a long list the core's rebuild of a thousand entries would
   * otherwise be part of every change. Changes close together send the last
   * list only.
   */
  #trayAfter(written?: readonly Prompt[]): void {
    clearTimeout(this.#trayTimer);
    this.#trayTimer = setTimeout(() => {
      this.#tray = this.#tray.then(() => this.updateTrayMenu(written));
    }, TRAY_SETTLE_MS);
  }

  async save(): Promise<void> {
    try {
      const store = await this.getStore();
      await store.save();
    } catch (reason) {
      console.error('Failed to save prompt store:', reason);
      throw reason;
    }
  }

  async #unregisterShortcut(id: string): Promise<void> {
    try {
      await invoke('unregister_prompt_shortcut_command', { promptId: id });
    } catch (reason) {
      console.error('Failed to unregister shortcut:', reason);
    }
  }

  async #registerReported(record: Prompt): Promise<void> {
    try {
      await this.registerShortcutForPrompt(record);
    } catch (reason) {
      throw new Reported(reason);
    }
  }

  /** Registers the record's shortcut, if it has one; the refusal, if the core refused it. */
  async #registerFirst(record: Prompt): Promise<ShortcutRefused | undefined> {
    if (!hasShortcut(record)) return undefined;
    try {
      await this.registerShortcutForPrompt(record);
      return undefined;
    } catch (reason) {
      return new ShortcutRefused(record.shortcut, reason);
    }
  }
}
