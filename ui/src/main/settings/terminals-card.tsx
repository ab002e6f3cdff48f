import { useId, useState } from 'react';
import { XIcon } from 'lucide-react';
import { useSettings } from '@/shared/settings/use-settings';
import { Button } from '@/shared/ui/button';
import { Input } from '@/shared/ui/input';
import { Label } from '@/shared/ui/label';
import { ErrorLine, SettingsCard } from './settings-card';

/** A class as the table compares it: trimmed; case is ignored when comparing. */
export function addTerminalClass(classes: readonly string[], entry: string): string[] | null {
  const name = entry.trim();
  if (!name || classes.some((c) => c.toLowerCase() === name.toLowerCase())) return null;
  return [...classes, name];
}

/**
 * Terminals never receive the copy keystroke (it would interrupt their
 * program) and are pasted into with their own keys. Quillo knows the common
 * ones; the user adds others by window class.
 */
export function TerminalsCard() {
  const { settings, updateSetting, isUpdateSettingError } = useSettings();
  const classes = Array.isArray(settings.TERMINAL_WINDOW_CLASSES)
    ? settings.TERMINAL_WINDOW_CLASSES.filter((c): c is string => typeof c === 'string')
    : [];
  const [entry, setEntry] = useState('');
  const id = useId();
  const added = addTerminalClass(classes, entry);
  const add = () => {
    if (!added) return;
    updateSetting({ key: 'TERMINAL_WINDOW_CLASSES', value: added });
    setEntry('');
  };
  return (
    <SettingsCard
      title="Terminals"
      description="Quillo reads a terminal's selection without pressing Ctrl+C there, and pastes with Ctrl+Shift+V"
    >
      <div className="flex flex-col gap-2">
        <Label htmlFor={id}>Other terminal window classes</Label>
        <div className="flex gap-2">
          <Input
            id={id}
            value={entry}
            placeholder="Window class, e.g. Termite"
            onChange={(event) => setEntry(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') add();
            }}
          />
          <Button variant="outline" onClick={add} disabled={!added}>
            Add
          </Button>
        </div>
        {classes.length > 0 && (
          <ul className="flex flex-wrap gap-2" aria-label="Added terminal classes">
            {classes.map((name) => (
              <li key={name} className="flex items-center gap-1 rounded-md border px-2 py-1 text-sm">
                {name}
                <button
                  type="button"
                  aria-label={`Remove ${name}`}
                  className="text-muted-foreground hover:text-foreground"
                  onClick={() =>
                    updateSetting({ key: 'TERMINAL_WINDOW_CLASSES', value: classes.filter((c) => c !== name) })
                  }
                >
                  <XIcon className="size-3.5" aria-hidden />
                </button>
              </li>
            ))}
          </ul>
        )}
        {isUpdateSettingError ? <ErrorLine>Failed to save the terminal classes. Please try again.</ErrorLine> : null}
      </div>
    </SettingsCard>
  );
}
