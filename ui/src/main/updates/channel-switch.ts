import { toast } from '@/shared/ui/toast-area';
import { RESTART_DELAY_MS } from '../timing';
import { channelOf, downloadAndInstall, restartApp } from './updater';
import type { CheckOptions } from './use-updater';
import type { FoundUpdate } from './updater';

export interface ChannelSwitchDeps {
  /** The settings cache's awaitable change. */
  storeFlag: (enabled: boolean) => Promise<void>;
  checkForUpdates: (options: CheckOptions) => Promise<FoundUpdate | null>;
}

/**
 * Stores the channel first, then installs whatever that channel offers, even
 * an older release: leaving the beta means going back to the stable build.
 */
export async function switchChannel(enabled: boolean, { storeFlag, checkForUpdates }: ChannelSwitchDeps): Promise<void> {
  const channel = channelOf(enabled);
  try {
    await storeFlag(enabled);
  } catch (error) {
    console.error('Failed to update channel preference:', error);
    toast.error('Failed to update channel preference. Please try again.');
    return;
  }
  toast.info(
    enabled
      ? 'Beta channel enabled. Checking for the latest beta release…'
      : 'Switched to stable channel. Checking for the latest stable release…',
  );
  const found = await checkForUpdates({ silent: true, forceAllowDowngrades: true, skipDialog: true, channelOverride: channel });
  if (!found) {
    toast.success(`You're already on the latest ${channel} version.`);
    return;
  }
  toast.info(`Installing ${found.version} from the ${channel} channel…`);
  try {
    await downloadAndInstall((message) => {
      if (message.event === 'Started') {
        console.log(`Channel switch update: started downloading ${message.data.contentLength} bytes`);
      } else if (message.event === 'Finished') {
        console.log('Channel switch update: download finished');
      }
    });
    toast.success('Channel synced. Restarting…');
    setTimeout(() => void restartApp().catch((error) => console.error('Failed to restart:', error)), RESTART_DELAY_MS);
  } catch (error) {
    console.error('Channel switch install failed:', error);
    toast.error("Failed to install the channel update. You can try again via 'Check for Updates'.");
  }
}
