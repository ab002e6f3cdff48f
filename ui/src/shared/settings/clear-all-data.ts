import { PromptStore } from '../prompts/prompt-store';
import { deleteApiKey } from './api-key';
import { GlobalShortcutStore } from './global-shortcut-store';
import { DEFAULT_SETTINGS, SettingsStore } from './settings-store';
import { DEFAULT_THEME, ThemeStore } from './theme-store';

/**
 * Returns the application to a fresh installation's state. Prompts go one by
 * one through the prompt store so that their shortcuts and the tray follow.
 */
export async function clearAllData(): Promise<void> {
  try {
    const prompts = PromptStore.getInstance();
    for (const { id } of await prompts.getAllPrompts()) {
      try {
        await prompts.deletePrompt(id);
      } catch (reason) {
        console.error(`Failed to delete prompt ${id}:`, reason);
      }
    }
    try {
      await GlobalShortcutStore.getInstance().setShortcut(null);
    } catch (reason) {
      console.error('Failed to clear global shortcut:', reason);
    }
    try {
      await deleteApiKey('openai');
    } catch (reason) {
      console.error('Failed to delete API key:', reason);
    }
    const settings = SettingsStore.getInstance();
    await settings.updateSetting('SHOW_DIFF', DEFAULT_SETTINGS.SHOW_DIFF);
    await settings.updateSetting('OPENAI_STREAMING_ENABLED', DEFAULT_SETTINGS.OPENAI_STREAMING_ENABLED);
    await settings.updateSetting('BETA_CHANNEL_ENABLED', DEFAULT_SETTINGS.BETA_CHANNEL_ENABLED);
    await settings.updateSetting('OPENAI_BASE_URL', DEFAULT_SETTINGS.OPENAI_BASE_URL);
    await settings.updateSetting('TERMINAL_WINDOW_CLASSES', DEFAULT_SETTINGS.TERMINAL_WINDOW_CLASSES);
    await ThemeStore.getInstance().setTheme(DEFAULT_THEME);
    console.log('All app data cleared successfully');
  } catch (reason) {
    console.error('Error clearing app data:', reason);
    throw reason;
  }
}
