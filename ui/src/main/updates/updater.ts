// The window side of self-update: the two operations of the shell's updater
// and the restart, typed. The core fetches, verifies and installs.
import { Channel, invoke } from '@/shared/bridge';
import type { FoundUpdate, InstallEvent } from '@/shared/wire/updates';

export type ReleaseChannel = 'beta' | 'stable';

export const channelOf = (beta: boolean): ReleaseChannel => (beta ? 'beta' : 'stable');

export function checkUpdate(channel: ReleaseChannel, allowDowngrades: boolean): Promise<FoundUpdate | null> {
  return invoke('updater.check', { allowDowngrades, headers: { 'X-Channel': channel } });
}

/** Resolves once the package is installed; events arrive in order before that. */
export async function downloadAndInstall(onEvent: (event: InstallEvent) => void): Promise<void> {
  const channel = new Channel<InstallEvent>(onEvent);
  try {
    await invoke('updater.download_and_install', { onEvent: channel });
  } finally {
    channel.close();
  }
}

export async function restartApp(): Promise<void> {
  await invoke('process.restart');
}

/** Ends a download still under way; the install then fails with UPDATE_CANCELLED. */
export async function cancelDownload(): Promise<void> {
  await invoke('updater.cancel');
}

/** What the core answers an install that was cancelled. */
export const UPDATE_CANCELLED = 'The update was cancelled';

// Failures the user can do something about: shown as the core says them,
// where any other failure reads "please try again later".
const ACTIONABLE_FAILURES = ["Updates are managed by the system's package manager"];

export function actionableFailure(reason: string): string | undefined {
  return ACTIONABLE_FAILURES.find((text) => reason === text);
}
