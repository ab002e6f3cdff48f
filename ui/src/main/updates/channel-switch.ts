import { toast } from '@/shared/ui/toast-area';
import { RESTART_DELAY_MS } from '../timing';
import { actionableFailure, channelOf, downloadAndInstall, restartApp } from './updater';
import type { CheckOptions, CheckOutcome } from './use-updater';

export interface ChannelSwitchDeps {
  /** The settings cache's awaitable change. */
  storeFlag: (enabled: boolean) => Promise<void>;
  /** The update hook's check, which tells a failure from "no update". */
  check: (options: CheckOptions) => Promise<CheckOutcome>;
}

/**
 * Stores the channel first, then installs what that channel offers. Only
 * leaving the beta may go down, to the stable channel's current release:
 * joining it never installs an older version, whatever the server offers.
 */
export async function switchChannel(enabled: boolean, { storeFlag, check }: ChannelSwitchDeps): Promise<void> {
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
  const outcome = await check({ silent: true, forceAllowDowngrades: !enabled, skipDialog: true, channelOverride: channel });
  if ('failure' in outcome) {
    toast.error(actionableFailure(outcome.failure) ?? `Failed to check the ${channel} channel for updates. Please try again later.`);
    return;
  }
  const found = outcome.update;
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
