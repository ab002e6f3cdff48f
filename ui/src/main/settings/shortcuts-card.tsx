import { useId } from 'react';
import { rejectionText } from '@/shared/bridge';
import { useGlobalShortcut } from '@/shared/settings/use-global-shortcut';
import { Button } from '@/shared/ui/button';
import { Label } from '@/shared/ui/label';
import { DesktopBindingNote } from '../shortcuts/desktop-binding-note';
import { ShortcutRecorder } from '../shortcuts/shortcut-recorder';
import { isMacOs, useOsType } from '../system/use-os';
import { ErrorLine, NoteLine, SettingsCard } from './settings-card';

export function ShortcutsCard() {
  const { shortcut, isLoading, isError, error, refetch, updateShortcut, isUpdatingShortcut, isUpdateShortcutError, updateShortcutError } =
    useGlobalShortcut();
  const id = useId();
  // The example names the modifier this system's shortcuts are made with.
  const example = isMacOs(useOsType()) ? 'Cmd+Shift+Space' : 'Ctrl+Shift+Space';
  return (
    <SettingsCard title="Shortcuts" description="Configure global keyboard shortcuts for Quillo">
      <div className="flex flex-col gap-2">
        <Label htmlFor={id}>Universal Prompt Window Shortcut</Label>
        {isError ? (
          // Unknown is not "none": recording now could replace a shortcut the user has.
          <div className="flex items-center gap-3">
            <ErrorLine>Failed to load the shortcut: {rejectionText(error)}</ErrorLine>
            <Button size="sm" variant="outline" onClick={() => void refetch()}>
              Try again
            </Button>
          </div>
        ) : (
          <ShortcutRecorder
            id={id}
            value={shortcut}
            placeholder={isLoading ? 'Loading shortcut...' : 'Click to set shortcut'}
            onChange={(value) => {
              updateShortcut(value !== null && value.trim() !== '' ? value : null).catch(() => {
                // Shown below from the shared change state; the store logged the detail.
              });
            }}
          />
        )}
        <p className="text-sm text-muted-foreground">
          {`Use a modifier combination like ${example}. Clear the field to disable the shortcut.`}
        </p>
        {isError ? null : <DesktopBindingNote accelerator={shortcut} />}
        {isUpdatingShortcut ? <NoteLine>Saving shortcut...</NoteLine> : null}
        {isUpdateShortcutError ? (
          // The core's reason (a combination another application holds, one
          // the program sends itself): trying again would not help.
          <ErrorLine>{`Failed to update shortcut. ${rejectionText(updateShortcutError)}`}</ErrorLine>
        ) : null}
      </div>
    </SettingsCard>
  );
}
