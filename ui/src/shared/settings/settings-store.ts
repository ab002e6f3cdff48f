import { DEFAULT_BASE_URL } from './base-url';
import { stickyStoreOpener, type StoreFile } from '../lib/store-file';

export const SETTINGS_FILE = 'settings.json';

export const DEFAULT_SETTINGS = {
  SHOW_DIFF: true,
  OPENAI_STREAMING_ENABLED: true,
  BETA_CHANNEL_ENABLED: false as boolean,
  /** Where model requests go; the core reads it for every request. */
  OPENAI_BASE_URL: DEFAULT_BASE_URL as string,
  /** Window classes (WM_CLASS) the user added to the core's table of terminals. */
  TERMINAL_WINDOW_CLASSES: [] as string[],
};

export type Settings = typeof DEFAULT_SETTINGS;
export type SettingKey = keyof Settings;

export const SETTING_KEYS = Object.keys(DEFAULT_SETTINGS) as SettingKey[];

export const isSettingKey = (key: string): key is SettingKey => (SETTING_KEYS as string[]).includes(key);

let instance: SettingsStore | undefined;

export class SettingsStore {
  readonly getStore: () => Promise<StoreFile> = stickyStoreOpener(SETTINGS_FILE, DEFAULT_SETTINGS);

  static getInstance(): SettingsStore {
    return (instance ??= new SettingsStore());
  }

  /** Exactly the known keys: stored values as they are, defaults for the rest. */
  async getSettings(): Promise<Settings> {
    const entries = await (await this.getStore()).entries();
    const settings = { ...DEFAULT_SETTINGS };
    for (const key of SETTING_KEYS) {
      if (Object.hasOwn(entries, key)) (settings as Record<SettingKey, unknown>)[key] = entries[key];
    }
    return settings;
  }

  async updateSetting<K extends SettingKey>(key: K, value: Settings[K]): Promise<void> {
    if (!isSettingKey(key)) throw new Error(`Invalid setting key: ${String(key)}`);
    const store = await this.getStore();
    await store.set(key, value);
    await store.save();
  }

  async save(): Promise<void> {
    await (await this.getStore()).save();
  }
}
