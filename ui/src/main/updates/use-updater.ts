import { useCallback, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { settingsKeys } from '@/shared/query-keys';
import type { Settings } from '@/shared/settings/settings-store';
import { toast } from '@/shared/ui/toast-area';
import { RESTART_DELAY_MS } from '../timing';
import { channelOf, checkUpdate, downloadAndInstall, restartApp, type ReleaseChannel, type FoundUpdate } from './updater';

export interface CheckOptions {
  /** No notifications (the start-up check). */
  silent?: boolean;
  forceAllowDowngrades?: boolean;
  /** Ask this channel instead of the stored one. */
  channelOverride?: ReleaseChannel;
  /** Keep the dialog closed even when an update is found. */
  skipDialog?: boolean;
}

/**
 * One update hook per component that offers updates (the shell and the
 * Settings page each have one). A check never fails: a failure answers null,
 * like "no update".
 */
export function useUpdater() {
  const client = useQueryClient();
  // The flag as the cache holds it at the moment of the check.
  const storedChannel = useCallback(
    () => channelOf(client.getQueryData<Settings>(settingsKeys.all())?.BETA_CHANNEL_ENABLED === true),
    [client],
  );

  const [isChecking, setChecking] = useState(false);
  const [isInstalling, setInstalling] = useState(false);
  const [update, setUpdate] = useState<FoundUpdate | null>(null);
  const [showDialog, setShowDialog] = useState(false);
  const [progress, setProgress] = useState({ downloaded: 0, total: 0 });

  const checkForUpdates = useCallback(async (options: CheckOptions = {}): Promise<FoundUpdate | null> => {
    const { silent = false, forceAllowDowngrades = false, channelOverride, skipDialog = false } = options;
    setChecking(true);
    try {
      const found = await checkUpdate(channelOverride ?? storedChannel(), forceAllowDowngrades);
      if (found) {
        console.log(`Found update ${found.version} from ${found.date} with notes ${found.body}`);
        setUpdate(found);
        if (!skipDialog) setShowDialog(true);
        if (!silent) toast.success(`Update ${found.version} available!`);
        return found;
      }
      if (!silent) toast.info("You're already running the latest version!");
      console.log('No updates available');
      return null;
    } catch (error) {
      console.error('Failed to check for updates:', error);
      if (!silent) toast.error('Failed to check for updates. Please try again later.');
      return null;
    } finally {
      setChecking(false);
    }
  }, [storedChannel]);

  const installUpdate = useCallback(async () => {
    if (!update) return;
    setInstalling(true);
    setProgress({ downloaded: 0, total: 0 });
    try {
      await downloadAndInstall((message) => {
        switch (message.event) {
          case 'Started': {
            const total = message.data.contentLength ?? 0;
            setProgress({ downloaded: 0, total });
            console.log(`Started downloading ${message.data.contentLength} bytes`);
            break;
          }
          case 'Progress': {
            const chunk = message.data.chunkLength ?? 0;
            setProgress((p) => ({ ...p, downloaded: p.downloaded + chunk }));
            break;
          }
          case 'Finished':
            console.log('Download finished');
            toast.success('Update installed! Restarting...');
            break;
        }
      });
      console.log('Update installed, relaunching...');
      setTimeout(() => void restartApp().catch((error) => console.error('Failed to restart:', error)), RESTART_DELAY_MS);
    } catch (error) {
      console.error('Failed to install update:', error);
      toast.error('Failed to install update. Please try again.');
      setInstalling(false);
    }
  }, [update]);

  const dismissDialog = useCallback(() => setShowDialog(false), []);

  return {
    isChecking,
    isInstalling,
    update,
    showDialog,
    downloadProgress: progress.downloaded,
    downloadTotal: progress.total,
    checkForUpdates,
    installUpdate,
    dismissDialog,
  };
}

export type Updater = ReturnType<typeof useUpdater>;
