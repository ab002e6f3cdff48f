import { defaultFilter } from 'cmdk';
import { CheckIcon } from 'lucide-react';
import { cn } from '@/shared/lib/cn';
import type { Prompt } from '@/shared/prompts/prompt-types';
import { CommandItem } from '@/shared/ui/command-list';
import { KeyCap } from '@/shared/ui/key-cap';
import { PickerLabel, SearchPicker, usePickerState } from '@/shared/ui/search-picker';

export const NO_PROMPT = 'No prompt';
const NONE_VALUE = '__none__';

interface Row {
  value: string;
  label: string;
}

/**
 * Rows whose name fuzzily matches the search (ignoring case), best first,
 * list order among equals. Names, not ids: nobody types a prompt's id.
 */
export function rankPromptRows(prompts: readonly Prompt[], search: string): Row[] {
  const rows: Row[] = [{ value: NONE_VALUE, label: NO_PROMPT }, ...prompts.map((p) => ({ value: p.id, label: p.name }))];
  const wanted = search.trim();
  if (!wanted) return rows;
  return rows
    .map((row) => ({ row, score: defaultFilter(row.label, wanted, []) }))
    .filter(({ score }) => score > 0)
    .sort((a, b) => b.score - a.score)
    .map(({ row }) => row);
}

const isMac = () => typeof navigator !== 'undefined' && navigator.platform.includes('Mac');

function ShortcutHints() {
  const command = isMac() ? '⌘' : 'Ctrl';
  return (
    <div className="flex flex-col gap-1">
      <span className="flex items-center gap-1">
        <KeyCap>⇧</KeyCap>
        <KeyCap>⇥</KeyCap>
        <span className="ml-1">to cycle</span>
      </span>
      <span className="flex items-center gap-1">
        <KeyCap>{command}</KeyCap>
        <KeyCap>1-9</KeyCap>
        <span className="ml-1">to select</span>
      </span>
      <span className="flex items-center gap-1">
        <KeyCap>{command}</KeyCap>
        <KeyCap>0</KeyCap>
        <span className="ml-1">to clear</span>
      </span>
    </div>
  );
}

export interface PromptPickerProps {
  prompts: readonly Prompt[];
  chosenId: string | undefined;
  /** The chosen id; undefined for "No prompt" or the current prompt chosen again. */
  onChange: (id: string | undefined) => void;
  onAfterChange?: () => void;
}

export function PromptPicker({ prompts, chosenId, onChange, onAfterChange }: PromptPickerProps) {
  const picker = usePickerState(onAfterChange);
  const chosen = prompts.find((p) => p.id === chosenId);

  const choose = (value: string) => {
    onChange(value === NONE_VALUE || value === chosenId ? undefined : value);
    picker.chose();
  };

  return (
    <SearchPicker
      state={picker}
      aria-label="Prompt"
      label={<PickerLabel>{chosen?.name ?? NO_PROMPT}</PickerLabel>}
      hint={<ShortcutHints />}
      side="top"
      searchPlaceholder="Search prompt..."
      emptyText="No prompt found."
    >
      {rankPromptRows(prompts, picker.search).map((row) => {
        const current = row.value === NONE_VALUE ? chosen === undefined : row.value === chosen?.id;
        return (
          <CommandItem key={row.value} value={row.value} onSelect={() => choose(row.value)}>
            <span className="truncate">{row.label}</span>
            <CheckIcon aria-hidden className={cn('ml-auto', current ? 'opacity-100' : 'opacity-0')} />
          </CommandItem>
        );
      })}
    </SearchPicker>
  );
}
