// API keys live only in the system keyring (one item per provider). Nothing
// here logs or reports the key itself.
import { invoke } from '../bridge';

export const API_KEY_ACCOUNT = 'quillo';

// What the notifications say while a key is saved or deleted: the same words
// on the first-run screen and in the settings.
export const SAVE_KEY_TEXTS = {
  loading: 'Saving API Key...',
  success: 'Successfully saved API Key',
  error: 'Something went wrong trying to save API Key.',
};

export const DELETE_KEY_TEXTS = {
  loading: 'Deleting API Key...',
  success: 'Successfully deleted API Key',
  error: 'Something went wrong trying to delete API Key.',
};

/**
 * The stored key, or null when the keyring has no entry. A keyring that
 * cannot be read (locked, no Secret Service) is a failure, not "no key":
 * treating it as none would send a user with a stored key to the first-run
 * screen, where saving would overwrite the key they have.
 */
export async function getApiKey(provider: string): Promise<string | null> {
  try {
    const key = await invoke('keyring.get_password', { service: provider, account: API_KEY_ACCOUNT });
    return typeof key === 'string' ? key : null;
  } catch (reason) {
    console.error('Failed to read API key:', reason);
    throw reason;
  }
}

/** Stored exactly as typed: surrounding blanks are part of what the user gave. */
export async function saveApiKey(provider: string, apiKey: string): Promise<void> {
  try {
    await invoke('keyring.set_password', { service: provider, account: API_KEY_ACCOUNT, password: apiKey });
  } catch (reason) {
    console.error('Error saving API Key', reason);
    throw reason;
  }
}

export async function deleteApiKey(provider: string): Promise<void> {
  await invoke('keyring.delete_password', { service: provider, account: API_KEY_ACCOUNT });
}
