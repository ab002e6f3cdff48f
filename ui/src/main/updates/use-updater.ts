import { useCallback, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { rejectionText } from '@/shared/bridge';
import { settingsKeys } from '@/shared/query-keys';
import type { Settings } from '@/shared/settings/settings-store';
import { toast } from '@/shared/ui/toast-area';
import type { FoundUpdate } from '@/shared/wire/updates';
import { RESTART_DELAY_MS } from '../timing';
import {
  UPDATE_CANCELLED,
  actionableFailure,
  cancelDownload,
  channelOf,
  checkUpdate,
  downloadAndInstall,
  restartApp,
  type ReleaseChannel,
} from './updater';

export interface CheckOptions {
  /** No notifications (the start-up check). */
  silent?: boolean;
  forceAllowDowngrades?: boolean;
  /** Ask this channel instead of the stored one. */
  channelOverride?: ReleaseChannel;
  /** Keep the dialog closed even when an update is found. */
  skipDialog?: boolean;
}

/** A check as it ended: an update or none, or the failure's text. */
export type CheckOutcome = { update: FoundUpdate | null } | { failure: string };

/**
 * The window's updater: made once by the main window's root and handed to
 * what offers updates (the layout's dialog, the Settings page), so there is
 * one check, one install and one dialog. `checkForUpdates` never fails: a
 * failure answers null, like "no update"; `check` tells the two apart.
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
  // Between the start of an install and its last byte: the only time it can be cancelled.
  const [isDownloading, setDownloading] = useState(false);
  const [update, setUpdate] = useState<FoundUpdate | null>(null);
  const [showDialog, setShowDialog] = useState(false);
  const [progress, setProgress] = useState({ downloaded: 0, total: 0 });

  const check = useCallback(
    async (options: CheckOptions = {}): Promise<CheckOutcome> => {
      const { silent = false, forceAllowDowngrades = false, channelOverride, skipDialog = false } = options;
      setChecking(true);
      try {
        const found = await checkUpdate(channelOverride ?? storedChannel(), forceAllowDowngrades);
        if (found) {
          console.log(`Found update ${found.version} from ${found.date} with notes ${found.body}`);
          setUpdate(found);
          if (!skipDialog) setShowDialog(true);
          if (!silent) toast.success(`Update ${found.version} available!`);
          return { update: found };
        }
        if (!silent) toast.info("You're already running the latest version!");
        console.log('No updates available');
        return { update: null };
      } catch (error) {
        console.error('Failed to check for updates:', error);
        const failure = rejectionText(error);
        if (!silent) {
          const reason = actionableFailure(failure);
          if (reason) toast.info(reason);
          else toast.error('Failed to check for updates. Please try again later.');
        }
        return { failure };
      } finally {
        setChecking(false);
      }
    },
    [storedChannel],
  );

  const checkForUpdates = useCallback(
    async (options: CheckOptions = {}): Promise<FoundUpdate | null> => {
      const outcome = await check(options);
      return 'update' in outcome ? outcome.update : null;
    },
    [check],
  );

  const installUpdate = useCallback(async () => {
    if (!update) return;
    setInstalling(true);
    setDownloading(true);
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
            setDownloading(false);
            console.log('Download finished');
            toast.success('Update installed! Restarting...');
            break;
        }
      });
      console.log('Update installed, relaunching...');
      setTimeout(() => void restartApp().catch((error) => console.error('Failed to restart:', error)), RESTART_DELAY_MS);
    } catch (error) {
      if (rejectionText(error) === UPDATE_CANCELLED) {
        console.log('Update cancelled');
        toast.info('Update cancelled.');
      } else {
        console.error('Failed to install update:', error);
        toast.error('Failed to install update. Please try again.');
      }
      setInstalling(false);
      setDownloading(false);
    }
  }, [update]);

  /** Stops a download still under way and closes the dialog; the update stays found. */
  const cancelInstall = useCallback(async () => {
    setShowDialog(false);
    try {
      await cancelDownload();
    } catch (error) {
      // The download ended meanwhile: the install goes on, or already failed.
      console.error('Failed to cancel the update:', error);
    }
  }, []);

  const dismissDialog = useCallback(() => setShowDialog(false), []);

  return {
    isChecking,
    isInstalling,
    isDownloading,
    update,
    showDialog,
    downloadProgress: progress.downloaded,
    downloadTotal: progress.total,
    check,
    checkForUpdates,
    installUpdate,
    cancelInstall,
    dismissDialog,
  };
}

export type Updater = ReturnType<typeof useUpdater>;
