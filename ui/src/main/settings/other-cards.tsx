import { useState } from 'react';
import { AlertTriangleIcon, CheckCircle2Icon, CheckIcon, Loader2Icon, LockIcon, MailIcon, Trash2Icon } from 'lucide-react';
import { clearAllData } from '@/shared/settings/clear-all-data';
import { Button } from '@/shared/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/shared/ui/dialog';
import { toast } from '@/shared/ui/toast-area';
import { openExternal } from '../common/external-link';
import { requestAccessibilityPermission, useAccessibilityPermission } from '../system/use-accessibility';
import { useShortcutMode } from '../shortcuts/use-shortcut-mode';
import { RELOAD_AFTER_CLEAR_MS } from '../timing';
import { SettingsCard } from './settings-card';

export const SUPPORT_ADDRESS = 'support@quillo.app';

/** Why keys cannot be sent, in the terms of this session. */
function NotGrantedWhy() {
  const mode = useShortcutMode();
  const text =
    !mode || mode.mode === 'grabbed'
      ? 'On Linux this needs an X11 session whose display offers the XTEST extension.'
      : 'Your desktop decides whether Quillo may send the paste keystroke: Grant Permission asks it again. ' +
        'Until it allows it, Enter leaves the answer on the clipboard for you to paste with Ctrl+V.';
  return <span className="text-xs text-muted-foreground">{text}</span>;
}

export function PermissionsCard() {
  const { granted, isLoading } = useAccessibilityPermission();
  return (
    <SettingsCard title="Permissions" description="Manage app permissions for enhanced functionality">
      {isLoading ? (
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <Loader2Icon className="size-4 animate-spin" aria-hidden />
          Checking accessibility permission...
        </p>
      ) : (
        <div className="flex items-start justify-between gap-6">
          <div className="flex gap-3">
            {granted ? (
              <CheckCircle2Icon className="mt-0.5 size-5 shrink-0 text-green-600 dark:text-green-400" aria-label="Granted" />
            ) : (
              <AlertTriangleIcon className="mt-0.5 size-5 shrink-0 text-amber-600 dark:text-amber-400" aria-label="Not granted" />
            )}
            <div className="flex flex-col gap-1">
              <span className="text-sm font-medium">Accessibility Permission</span>
              <span className="text-sm text-muted-foreground" data-testid="accessibility-text">
                {granted
                  ? 'Permission granted! Quillo can now read selected text from any application.'
                  : 'Required to read selected text from other applications. This allows Quillo to work with your text selections.'}
              </span>
              {granted ? null : <NotGrantedWhy />}
            </div>
          </div>
          {granted ? null : (
            <Button variant="outline" onClick={requestAccessibilityPermission}>
              <LockIcon aria-hidden />
              Grant Permission
            </Button>
          )}
        </div>
      )}
    </SettingsCard>
  );
}

export function SupportCard() {
  return (
    <SettingsCard title="Help & Support" description="Get help using Quillo or reach out to the developer">
      {/* The button goes below the text when the window is too narrow for both. */}
      <div className="flex flex-wrap items-start justify-between gap-x-6 gap-y-3">
        <div className="flex min-w-56 flex-1 gap-3">
          <MailIcon className="mt-0.5 size-5 shrink-0 text-muted-foreground" aria-hidden />
          <div className="flex flex-col gap-1">
            <span className="text-sm font-medium">Contact Support</span>
            <span className="text-sm text-muted-foreground">
              Have an idea for a feature or a question? Send the developer an e-mail.
            </span>
          </div>
        </div>
        <Button variant="outline" className="max-w-full" onClick={() => openExternal(`mailto:${SUPPORT_ADDRESS}`)}>
          <MailIcon aria-hidden />
          <span className="truncate">{`Email ${SUPPORT_ADDRESS}`}</span>
        </Button>
      </div>
    </SettingsCard>
  );
}

function ClearDataDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const [clearing, setClearing] = useState(false);
  const clear = async () => {
    setClearing(true);
    try {
      await clearAllData();
      toast.success('All app data cleared successfully');
      onOpenChange(false);
      setTimeout(() => location.reload(), RELOAD_AFTER_CLEAR_MS);
    } catch (error) {
      console.error('Failed to clear app data:', error);
      toast.error('Failed to clear app data');
    } finally {
      setClearing(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={(next) => !clearing && onOpenChange(next)}>
      <DialogContent data-testid="clear-data-dialog">
        <DialogHeader>
          <DialogTitle>Clear All App Data?</DialogTitle>
          <DialogDescription>This will permanently delete:</DialogDescription>
        </DialogHeader>
        <ul className="flex flex-col gap-2 text-sm">
          {['All prompts and their shortcuts', 'Your OpenAI API key', 'All settings and preferences'].map((item) => (
            <li key={item} className="flex items-center gap-2">
              <CheckIcon className="size-4 text-destructive" aria-hidden />
              {item}
            </li>
          ))}
        </ul>
        <p className="rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm font-medium text-destructive">
          ⚠️ This action cannot be undone!
        </p>
        <DialogFooter>
          <Button variant="outline" disabled={clearing} onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant="destructive" disabled={clearing} onClick={() => void clear()}>
            {clearing ? <Loader2Icon className="animate-spin" aria-hidden /> : null}
            {clearing ? 'Clearing...' : 'Yes, Clear All Data'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function DangerZoneCard() {
  const [confirming, setConfirming] = useState(false);
  return (
    <SettingsCard title="Danger Zone" description="Irreversible actions that will permanently delete your data" danger>
      <div className="flex items-start justify-between gap-6">
        <div className="flex gap-3">
          <AlertTriangleIcon className="mt-0.5 size-5 shrink-0 text-destructive" aria-hidden />
          <div className="flex flex-col gap-1">
            <span className="text-sm font-medium">Clear All App Data</span>
            <span className="text-sm text-muted-foreground">
              This will permanently delete all prompts, settings, shortcuts, and your API key. This action cannot be undone.
            </span>
          </div>
        </div>
        <Button variant="destructive" onClick={() => setConfirming(true)}>
          <Trash2Icon aria-hidden />
          Clear All Data
        </Button>
      </div>
      <ClearDataDialog open={confirming} onOpenChange={setConfirming} />
    </SettingsCard>
  );
}
