import { Loader2Icon } from 'lucide-react';
import { rejectionText } from '@/shared/bridge';
import { useSettings } from '@/shared/settings/use-settings';
import { useTheme } from '@/shared/settings/use-theme';
import { Button } from '@/shared/ui/button';
import { Separator } from '@/shared/ui/separator';
import { Switch } from '@/shared/ui/switch';
import { useAutostart } from '../system/use-autostart';
import { useTrayHost } from '../system/use-tray-host';
import { switchChannel } from '../updates/channel-switch';
import type { Updater } from '../updates/use-updater';
import { ErrorLine, NoteLine, SettingRow, SettingsCard } from './settings-card';

const THEMES = [
  { value: 'system', label: 'System' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
] as const;

function AppearanceRow() {
  const { theme, setTheme, isSettingTheme, isSetThemeError, setThemeError } = useTheme();
  return (
    <SettingRow label="Appearance" help="Choose Light, Dark, or sync with your system preference.">
      <div className="flex gap-2" role="group" aria-label="Appearance">
        {THEMES.map(({ value, label }) => (
          <Button
            key={value}
            size="sm"
            variant={theme === value ? 'default' : 'outline'}
            className={theme === value ? 'disabled:opacity-100' : undefined}
            aria-pressed={theme === value}
            disabled={theme === value || isSettingTheme}
            onClick={() => setTheme(value)}
          >
            {label}
          </Button>
        ))}
      </div>
      {isSettingTheme ? <NoteLine>Saving…</NoteLine> : null}
      {isSetThemeError ? <ErrorLine>{rejectionText(setThemeError)}</ErrorLine> : null}
    </SettingRow>
  );
}

function LaunchAtLoginRow() {
  const { enabled, isLoading, setEnabled, isChanging } = useAutostart();
  return (
    <SettingRow
      label="Launch at Login"
      help="Automatically start the application when you log in"
      control={
        <Switch aria-label="Launch at Login" checked={enabled} disabled={isLoading || isChanging} onCheckedChange={setEnabled} />
      }
    />
  );
}

function UpdatesRow({ updater }: { updater: Updater }) {
  const busy = updater.isChecking || updater.isInstalling;
  return (
    <SettingRow
      label="Software Updates"
      help="Check for and install the latest version of Quillo"
      control={
        <Button variant="outline" disabled={busy} onClick={() => void updater.checkForUpdates()}>
          {updater.isChecking ? <Loader2Icon className="animate-spin" aria-hidden /> : null}
          {updater.isChecking ? 'Checking...' : 'Check for Updates'}
        </Button>
      }
    />
  );
}

export function ChannelRow({ updater }: { updater: Updater }) {
  const { settings, isLoading, updateSettingAsync, isUpdatingSetting, isUpdateSettingError } = useSettings();
  const beta = settings.BETA_CHANNEL_ENABLED === true;
  return (
    <SettingRow
      label="Update Channel"
      help={
        beta
          ? "You're on the beta channel. You'll receive beta releases with experimental features."
          : 'Switch to the beta channel to receive early access to new features. The app will update automatically when you change channels.'
      }
      control={
        <Switch
          aria-label="Toggle beta channel"
          checked={beta}
          disabled={isLoading || isUpdatingSetting}
          onCheckedChange={(enabled) =>
            void switchChannel(enabled, {
              storeFlag: (value) => updateSettingAsync({ key: 'BETA_CHANNEL_ENABLED', value }),
              check: updater.check,
            })
          }
        />
      }
    >
      {beta ? <p className="text-sm text-amber-700 dark:text-amber-400">⚠️ Beta releases may be unstable. Use at your own risk.</p> : null}
      {isUpdateSettingError ? <ErrorLine>Failed to update channel preference. Please try again.</ErrorLine> : null}
      {isUpdatingSetting ? <NoteLine>Saving preference…</NoteLine> : null}
    </SettingRow>
  );
}

/** Only where the desktop shows no tray icons: how to get them, and how to reach this window meanwhile. */
function TrayIconRow() {
  if (useTrayHost() !== false) return null;
  return (
    <>
      <SettingRow label="Tray Icon" help="No tray area is running on this desktop, so Quillo's icon does not show.">
        <p className="text-sm text-muted-foreground" data-testid="no-tray">
          On GNOME, install the AppIndicator extension (the gnome-shell-extension-appindicator package on Debian and
          Ubuntu) and turn it on in Extensions. Until then, launch Quillo again to open this window.
        </p>
      </SettingRow>
      <Separator />
    </>
  );
}

export function SystemCard({ updater }: { updater: Updater }) {
  return (
    <SettingsCard title="System" description="Configure system behavior and preferences">
      <TrayIconRow />
      <AppearanceRow />
      <LaunchAtLoginRow />
      <Separator />
      <UpdatesRow updater={updater} />
      <Separator />
      <ChannelRow updater={updater} />
    </SettingsCard>
  );
}
