// The owner of the prompt library in prompts.json. Every window document
// has its own instance; they meet in the native store service, which holds
// one copy of the file, so what one window saved is what the next read
// anywhere returns. After each change the core is told about the tray
// entries and the per-prompt shortcuts.
import { invoke } from '../bridge';
import { isPlainObject, jsonEqual } from '../lib/json';
import { openStoreFile, type StoreFile } from '../lib/store-file';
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
    const why = typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : String(reason);
    super(`The shortcut was not saved: ${why}`);
    this.name = 'ShortcutRefused';
    this.why = why;
  }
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

let instance: PromptStore | undefined;

export class PromptStore {
  #store: StoreFile | undefined;
  #opening: Promise<StoreFile> | undefined;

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
      let stored: unknown;
      try {
        stored = (await store.get(PROMPTS_KEY)).value;
      } catch (reason) {
        console.error('Failed to read prompts from store:', reason);
        return [];
      }
      let working: unknown[] = [];
      if (Array.isArray(stored)) {
        working = stored;
      } else if (stored !== null && stored !== undefined) {
        // Left in the file on purpose: the next change writes an array.
        console.error('Prompts store contains non-array data, resetting to empty array');
      }
      const kept = working.filter(isPromptRecord);
      const dropped = working.length - kept.length;
      if (dropped > 0) console.warn(`Filtered out ${dropped} invalid prompts`);

      const { prompts: ordered, changed } = normalizePromptOrder(kept);
      const completed = ordered.map(mergePromptDefaults);
      if (changed || !jsonEqual(completed, kept)) {
        try {
          await store.set(PROMPTS_KEY, completed);
          await this.save();
        } catch (reason) {
          console.error('Failed to save prompts to store:', reason);
        }
      }
      return completed;
    } catch (reason) {
      console.error('Critical error in getAllPrompts:', reason);
      return [];
    }
  }

  async getPromptById(id: string): Promise<Prompt | null> {
    return (await this.getAllPrompts()).find((p) => p.id === id) ?? null;
  }

  /**
   * Saves a new prompt. Its shortcut is registered first: one the core
   * refuses is not stored as if it worked, the prompt is saved without it
   * and the call fails with ShortcutRefused.
   */
  async createPrompt(input: PromptInput): Promise<Prompt> {
    try {
      const store = await this.getStore();
      const prompts = await this.getAllPrompts();
      const now = Date.now();
      const id = crypto.randomUUID();
      const record: RawRecord = {
        ...input,
        id,
        createdAt: now,
        updatedAt: now,
        order: typeof input.order === 'number' ? input.order : prompts.length,
      };
      const refused = await this.#registerFirst(mergePromptDefaults(record));
      if (refused) record.shortcut = '';
      const written = normalizePromptOrder([...prompts, record]).prompts.map(mergePromptDefaults);
      try {
        await this.#writeAndSave(store, written, prompts);
      } catch (reason) {
        if (!refused && hasShortcut(record)) await this.#unregisterShortcut(id);
        throw reason;
      }
      const created = written.find((p) => p.id === id);
      if (!created) throw new Error('Failed to find created prompt after save');
      await this.updateTrayMenu();
      if (refused) throw refused;
      return created;
    } catch (reason) {
      if (!(reason instanceof ShortcutRefused)) console.error('Failed to create prompt:', reason);
      throw reason;
    }
  }

  /**
   * The record as stored, or null when no record has this id. A new shortcut
   * (or a new useSelectedText for one) is registered before anything is
   * written: one the core refuses leaves the record with its old shortcut,
   * the other changes are saved, and the call fails with ShortcutRefused.
   */
  async updatePrompt(id: string, changes: PromptChanges): Promise<Prompt | null> {
    try {
      const store = await this.getStore();
      const prompts = await this.getAllPrompts();
      const old = prompts.find((p) => p.id === id);
      if (!old) return null;
      // The id is the record's identity: changes never move it.
      const updated = { ...old, ...changes, id, updatedAt: Date.now() };
      // The core's registration replaces the prompt's old one in one step,
      // and keeps the old one when it refuses the new.
      const refused = await this.#registerFirst(updated);
      if (refused) updated.shortcut = old.shortcut;
      const written = normalizePromptOrder(prompts.map((p) => (p.id === id ? updated : p))).prompts.map(
        mergePromptDefaults,
      );
      try {
        await reportOnFailure('Failed to save updated prompt:', () => this.#writeAndSave(store, written, prompts));
      } catch (reason) {
        // The file keeps the old record: the core goes back to its shortcut.
        if (!refused && hasShortcut(updated)) {
          if (hasShortcut(old)) await this.#registerReported(old).catch(() => undefined);
          else await this.#unregisterShortcut(id);
        }
        throw reason;
      }
      await this.updateTrayMenu();
      if (hasShortcut(old) && !hasShortcut(updated)) await this.#unregisterShortcut(id);
      if (refused) throw refused;
      return written.find((p) => p.id === id)!;
    } catch (reason) {
      if (reason instanceof ShortcutRefused) throw reason;
      return passOn('Failed to update prompt:', reason);
    }
  }

  /** true when deleted, false when no record has this id. */
  async deletePrompt(id: string): Promise<boolean> {
    try {
      const store = await this.getStore();
      const prompts = await this.getAllPrompts();
      const target = prompts.find((p) => p.id === id);
      if (!target) return false;
      if (hasShortcut(target)) await this.#unregisterShortcut(id);
      const written = normalizePromptOrder(prompts.filter((p) => p.id !== id)).prompts.map(mergePromptDefaults);
      await reportOnFailure('Failed to save after deleting prompt:', () =>
        this.#writeAndSave(store, written, prompts),
      );
      await this.updateTrayMenu();
      return true;
    } catch (reason) {
      return passOn('Failed to delete prompt:', reason);
    }
  }

  /** Ids first in the given order (unknown ids and repeats ignored), then the rest. */
  async reorderPrompts(ids: readonly string[]): Promise<Prompt[]> {
    try {
      const store = await this.getStore();
      const prompts = await this.getAllPrompts();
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
      const written = result
        .map((record, position) => (record.order === position ? record : { ...record, order: position, updatedAt: now }))
        .map(mergePromptDefaults);
      await reportOnFailure('Failed to save reordered prompts:', () =>
        this.#writeAndSave(store, written, prompts),
      );
      await this.updateTrayMenu();
      return written;
    } catch (reason) {
      return passOn('Failed to reorder prompts:', reason);
    }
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

  async registerAllShortcuts(): Promise<void> {
    try {
      await invoke('refresh_all_shortcuts_command');
    } catch (reason) {
      console.error('Failed to refresh shortcuts:', reason);
    }
    await this.updateTrayMenu();
  }

  /** Sends the tray entries to the core; failures are logged only. */
  async updateTrayMenu(): Promise<void> {
    try {
      const prompts = await this.getAllPrompts();
      await invoke('update_tray_prompts', { prompts: prompts.map(toTrayEntry) });
    } catch (reason) {
      console.error('Failed to update tray menu:', reason);
    }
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

  /**
   * Writes the list and saves it. When the save fails, the service's copy is
   * put back to what it held before, so the list every window reads stays
   * the one on disk instead of showing a change that was reported as failed.
   */
  async #writeAndSave(store: StoreFile, list: Prompt[], previous: unknown): Promise<void> {
    await store.set(PROMPTS_KEY, list);
    try {
      await this.save();
    } catch (reason) {
      try {
        await store.set(PROMPTS_KEY, previous);
      } catch (undo) {
        console.error('Failed to restore the prompt list after a failed save:', undo);
      }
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

  async #registerReported(record: Prompt): Promise<void> {
    try {
      await this.registerShortcutForPrompt(record);
    } catch (reason) {
      throw new Reported(reason);
    }
  }
}
