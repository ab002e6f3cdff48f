import { emit } from '../bridge';
import { stickyStoreOpener, type StoreFile } from '../lib/store-file';

export const THEME_FILE = 'theme.json';
export const THEME_CHANGED_EVENT = 'theme-changed';

/** "system", "light" or "dark"; other stored values are applied as they are. */
export type Theme = string;
export const DEFAULT_THEME: Theme = 'system';

export interface ThemeChangedPayload {
  theme: Theme;
}

let instance: ThemeStore | undefined;

export class ThemeStore {
  readonly getStore: () => Promise<StoreFile> = stickyStoreOpener(THEME_FILE, { theme: DEFAULT_THEME });

  static getInstance(): ThemeStore {
    return (instance ??= new ThemeStore());
  }

  async getTheme(): Promise<Theme> {
    const { value } = await (await this.getStore()).get('theme');
    return value === undefined || value === null ? DEFAULT_THEME : (value as Theme);
  }

  /** Saves, then tells every window; a lost event does not undo the change. */
  async setTheme(theme: Theme): Promise<void> {
    const store = await this.getStore();
    await store.set('theme', theme);
    await store.save();
    try {
      await emit(THEME_CHANGED_EVENT, { theme } satisfies ThemeChangedPayload);
    } catch (reason) {
      console.error('Failed to emit theme change event:', reason);
    }
  }
}
