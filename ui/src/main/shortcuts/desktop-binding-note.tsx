import type { ReactNode } from 'react';
import { rejectionText } from '@/shared/bridge';
import { Button } from '@/shared/ui/button';
import { bindingPlace, configLine, openCommand } from './desktop-binding';
import { useAddDesktopShortcut, useShortcutMode, type DesktopShortcut } from './use-shortcut-mode';

function NoteText({ children }: { children: ReactNode }) {
  return (
    <p className="text-sm text-muted-foreground" data-testid="desktop-binding">
      {children}
    </p>
  );
}

function CommandText({ children }: { children: string }) {
  return <code className="block rounded-md bg-muted px-2 py-1.5 font-mono text-xs break-all select-all">{children}</code>;
}

/** Writes the key into the desktop's own shortcuts, and says how that went. */
function AddToDesktopButton(shortcut: DesktopShortcut) {
  const add = useAddDesktopShortcut();
  const done = add.isSuccess && add.variables.shortcut === shortcut.shortcut;
  return (
    <div className="flex flex-wrap items-center gap-2">
      <Button type="button" variant="outline" size="sm" disabled={add.isPending} onClick={() => add.mutate(shortcut)}>
        Add to GNOME Shortcuts
      </Button>
      {done ? <span data-testid="desktop-shortcut-added">Added: the key works now, in every application.</span> : null}
      {add.isError ? <span className="text-destructive">{`Could not add the shortcut: ${rejectionText(add.error)}`}</span> : null}
    </div>
  );
}

/**
 * Under a shortcut field: what the user does for the key to work where the
 * program cannot take it itself. Nothing where it can.
 * `promptId`: the prompt the key runs (null: one not created yet); none for
 * the universal shortcut.
 */
export function DesktopBindingNote({
  accelerator,
  promptId,
  label,
}: {
  accelerator: string | null;
  promptId?: string | null;
  /** The prompt's name, which names the shortcut in the desktop's list. */
  label?: string;
}) {
  const mode = useShortcutMode();
  if (!mode || mode.mode === 'grabbed') return null;
  if (mode.mode === 'portal') {
    return (
      <NoteText>Your desktop assigns global shortcuts: it asks you to confirm this one, and may let you choose another key.</NoteText>
    );
  }
  if (promptId === null) {
    return (
      <NoteText>
        Your desktop does not let applications listen for keys: once the prompt is created, this field shows the
        command to bind the shortcut to in {bindingPlace(mode.desktop)}.
      </NoteText>
    );
  }
  const command = openCommand(mode.program, promptId);
  const line = configLine(mode.desktop, accelerator, command);
  return (
    <div className="flex flex-col gap-1.5 text-sm text-muted-foreground" data-testid="desktop-binding">
      <p>Your desktop does not let applications listen for keys, so Quillo cannot take this shortcut itself.</p>
      {line ? (
        <>
          <p>{`Add this line to ${bindingPlace(mode.desktop)}:`}</p>
          <CommandText>{line}</CommandText>
        </>
      ) : (
        <>
          <p>{`Bind ${accelerator ? 'the shortcut' : 'a key'} in ${bindingPlace(mode.desktop)} to this command:`}</p>
          <CommandText>{command}</CommandText>
        </>
      )}
      {mode.canAdd && accelerator ? (
        <AddToDesktopButton shortcut={accelerator} promptId={promptId ?? undefined} label={label} />
      ) : null}
    </div>
  );
}
