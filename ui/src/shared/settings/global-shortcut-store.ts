// The universal shortcut's file and its registration with the core. The core
// registers the stored shortcut itself at start-up and on every refresh, so
// this module only tracks what this document registered.
import { invoke } from '../bridge';
import { stickyStoreOpener, type StoreFile } from '../lib/store-file';

export const GLOBAL_SHORTCUT_FILE = 'global-shortcut.json';

const isBlank = (value: string | null | undefined): boolean => !value || value.trim() === '';

let instance: GlobalShortcutStore | undefined;

export class GlobalShortcutStore {
  readonly getStore: () => Promise<StoreFile> = stickyStoreOpener(GLOBAL_SHORTCUT_FILE, { shortcut: '' });
  /** The accelerator this document last registered with the core. */
  registeredAccelerator: string | null = null;

  static getInstance(): GlobalShortcutStore {
    return (instance ??= new GlobalShortcutStore());
  }

  async getShortcut(): Promise<string | null> {
    const { value } = await (await this.getStore()).get('shortcut');
    return typeof value === 'string' && !isBlank(value) ? value : null;
  }

  /** Registers (or releases) first; the file changes only if that worked. */
  async setShortcut(accelerator: string | null): Promise<void> {
    if (!isBlank(accelerator)) {
      await this.registerShortcut(accelerator!);
    } else {
      await this.unregisterShortcut();
    }
    await this.persist(accelerator);
  }

  async registerShortcut(accelerator: string): Promise<void> {
    if (!accelerator || accelerator === this.registeredAccelerator) return;
    try {
      await invoke('register_global_shortcut_command', { shortcut: accelerator });
      this.registeredAccelerator = accelerator;
    } catch (reason) {
      console.error('Failed to register global shortcut:', reason);
      throw reason;
    }
  }

  /** A failure is logged only: the core drops stale shortcuts at its next refresh. */
  async unregisterShortcut(): Promise<void> {
    const registered = this.registeredAccelerator;
    if (!registered) return;
    try {
      await invoke('unregister_global_shortcut_command');
      this.registeredAccelerator = null;
    } catch (reason) {
      console.error(`Failed to unregister global shortcut "${registered}":`, reason);
    }
  }

  async persist(accelerator: string | null): Promise<void> {
    const store = await this.getStore();
    if (!isBlank(accelerator)) await store.set('shortcut', accelerator);
    else await store.delete('shortcut');
    await store.save();
  }

  /** The core registers the stored shortcut at start-up by itself. */
  async registerShortcutOnStartup(): Promise<void> {}
}
