import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ComponentProps } from 'react';
import { XIcon } from 'lucide-react';
import { invoke } from '@/shared/bridge';
import { cn } from '@/shared/lib/cn';
import { Button } from '@/shared/ui/button';
import {
  displayAccelerator,
  displayCombination,
  EMPTY_KEYS,
  isComplete,
  isMacPlatform,
  keyNameFromCode,
  pressKey,
  releaseKey,
  toAccelerator,
  type RecorderKeys,
} from './accelerator';
import { RECORDER_COMMIT_DELAY_MS } from '../timing';

export interface ShortcutRecorderProps extends Pick<ComponentProps<'input'>, 'id' | 'aria-describedby' | 'aria-invalid'> {
  /** The accelerator shown when not recording; empty or null for none. */
  value: string | null | undefined;
  /** An accelerator, or null when the user cleared the shortcut. */
  onChange: (accelerator: string | null) => void;
  placeholder?: string;
}

/**
 * A read-only field that records the next key combination. While it records,
 * every key in the window is taken (Tab, Enter and Escape included), so a
 * dialog around it neither moves the focus nor closes.
 */
export function ShortcutRecorder({ value, onChange, placeholder = 'Click to set shortcut', ...field }: ShortcutRecorderProps) {
  const [recording, setRecording] = useState(false);
  const [keys, setKeys] = useState<RecorderKeys>(EMPTY_KEYS);
  const keysRef = useRef(keys);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const onChangeRef = useRef(onChange);
  useLayoutEffect(() => {
    keysRef.current = keys;
    onChangeRef.current = onChange;
  });

  const stop = useCallback(() => {
    clearTimeout(timer.current);
    setRecording(false);
    setKeys(EMPTY_KEYS);
  }, []);

  const commit = useCallback(
    (combination: readonly string[]) => {
      stop();
      onChangeRef.current(toAccelerator(combination, isMacPlatform()));
    },
    [stop],
  );

  const start = () => {
    clearTimeout(timer.current);
    setKeys(EMPTY_KEYS);
    setRecording(true);
  };

  // While recording, the program's own shortcuts let the keys through to this
  // field: otherwise pressing a combination it already holds would fire it
  // (and its open flow would copy from here) instead of being recorded. The
  // native side also ends the hold when the window is hidden, loses the
  // focus or reloads, in case this never says so.
  useEffect(() => {
    if (!recording) return;
    invoke('suspend_shortcuts_command').catch((reason) => console.error('Failed to suspend shortcuts:', reason));
    return () => {
      invoke('resume_shortcuts_command').catch((reason) => console.error('Failed to resume shortcuts:', reason));
    };
  }, [recording]);

  useEffect(() => {
    if (!recording) return;
    const take = (event: KeyboardEvent, step: (k: RecorderKeys, name: string) => RecorderKeys) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (!event.code) return;
      const name = keyNameFromCode(event.code);
      setKeys((k) => step(k, name));
    };
    const down = (event: KeyboardEvent) => take(event, pressKey);
    const up = (event: KeyboardEvent) => take(event, releaseKey);
    window.addEventListener('keydown', down, true);
    window.addEventListener('keyup', up, true);
    return () => {
      window.removeEventListener('keydown', down, true);
      window.removeEventListener('keyup', up, true);
    };
  }, [recording]);

  // Every change of the combination restarts the wait; releases change nothing.
  const combinationText = keys.combination.join('+');
  useEffect(() => {
    clearTimeout(timer.current);
    if (!recording || !isComplete(keysRef.current.combination)) return;
    const combination = keysRef.current.combination;
    timer.current = setTimeout(() => commit(combination), RECORDER_COMMIT_DELAY_MS);
  }, [recording, combinationText, commit]);

  useEffect(() => () => clearTimeout(timer.current), []);

  const onBlur = () => {
    if (!recording) return;
    const { combination } = keysRef.current;
    if (isComplete(combination)) commit(combination);
    else stop();
  };

  const mac = isMacPlatform();
  const text = recording
    ? keys.combination.length > 0
      ? displayCombination(keys.combination, mac)
      : 'Press keys...'
    : displayAccelerator(value, mac);

  return (
    <div className="relative flex items-center gap-2">
      <input
        {...field}
        readOnly
        value={text}
        placeholder={placeholder}
        data-recording={recording || undefined}
        onClick={start}
        onFocus={start}
        onBlur={onBlur}
        className={cn(
          'h-9 w-full min-w-0 cursor-pointer rounded-md border border-input bg-transparent px-3 font-mono text-sm shadow-xs outline-none transition-[color,box-shadow] placeholder:font-sans placeholder:text-muted-foreground aria-invalid:border-destructive',
          // Recording is a mode the user must see at a glance: a ring in the
          // text colour, 3:1 or more against the page (the focus ring's grey was not).
          recording ? 'border-primary ring-[3px] ring-primary/60' : 'focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50',
        )}
      />
      {!recording && value ? (
        <Button
          variant="outline"
          size="icon"
          className="size-8"
          aria-label="Clear shortcut"
          onClick={() => {
            stop();
            onChange(null);
          }}
        >
          <XIcon />
        </Button>
      ) : null}
    </div>
  );
}
