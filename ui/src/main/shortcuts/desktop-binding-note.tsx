import type { ReactNode } from 'react';
import { bindingPlace, configLine, openCommand } from './desktop-binding';
import { useShortcutMode } from './use-shortcut-mode';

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

/**
 * Under a shortcut field: what the user does for the key to work where the
 * program cannot take it itself. Nothing where it can.
 * `promptId`: the prompt the key runs (null: one not created yet); none for
 * the universal shortcut.
 */
export function DesktopBindingNote({ accelerator, promptId }: { accelerator: string | null; promptId?: string | null }) {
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
    </div>
  );
}
