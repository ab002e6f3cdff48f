import { useEffect } from 'react';
import { defaultFilter } from 'cmdk';
import { CheckIcon } from 'lucide-react';
import { cn } from '../lib/cn';
import { CommandItem } from '../ui/command-list';
import { KeyCap } from '../ui/key-cap';
import { PickerLabel, SearchPicker, usePickerState } from '../ui/search-picker';
import { findModelById, MODELS, type ModelEntry } from './model-catalogue';
import { ProviderLogo } from './provider-logo';

export interface ModelPickerProps {
  /** The current model id; empty for none. */
  value: string;
  /** The chosen entry, or undefined when the current model was chosen again. */
  onChange: (model: ModelEntry | undefined) => void;
  /** Runs on the next turn after a choice, e.g. to move the focus back. */
  onAfterChange?: () => void;
}

/**
 * Catalogue entries whose model id fuzzily matches the search (ignoring
 * case), best match first, catalogue order among equals. Ranked here rather
 * than by the list itself, which re-inserts rows that reappear after a
 * narrower search at the end instead of in rank order.
 */
export function rankModels(search: string): ModelEntry[] {
  if (!search.trim()) return [...MODELS];
  return MODELS.map((model) => ({ model, score: defaultFilter(model.name, search.trim(), []) }))
    .filter(({ score }) => score > 0)
    .sort((a, b) => b.score - a.score)
    .map(({ model }) => model);
}

const isMac = () => typeof navigator !== 'undefined' && navigator.platform.includes('Mac');

/** Command/Control + Shift + 7, by the produced character or the physical key. */
export function isModelPickerShortcut(event: KeyboardEvent): boolean {
  return (event.metaKey || event.ctrlKey) && event.shiftKey && (event.key === '7' || event.code === 'Digit7');
}

function useOpenShortcut(setOpen: (open: boolean) => void): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isModelPickerShortcut(event)) return;
      event.preventDefault();
      setOpen(true);
    };
    // Capture phase: fields that handle their own keys still let this through.
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [setOpen]);
}

function ShortcutHint() {
  return (
    <>
      <KeyCap>{isMac() ? '⌘' : 'Ctrl'}</KeyCap>
      <KeyCap>⇧</KeyCap>
      <KeyCap>7</KeyCap>
      <span className="ml-1">to open</span>
    </>
  );
}

function ModelOption({ model, selected, onSelect }: { model: ModelEntry; selected: boolean; onSelect: () => void }) {
  return (
    <CommandItem value={model.name} onSelect={onSelect}>
      <ProviderLogo provider={model.provider} />
      <span>{model.label}</span>
      <CheckIcon aria-hidden className={cn('ml-auto', selected ? 'opacity-100' : 'opacity-0')} />
    </CommandItem>
  );
}

export function ModelPicker({ value, onChange, onAfterChange }: ModelPickerProps) {
  const picker = usePickerState(onAfterChange);
  const current = value ? findModelById(value) : undefined;
  useOpenShortcut(picker.setOpen);

  const choose = (model: ModelEntry) => {
    onChange(model.name === value ? undefined : model);
    picker.chose();
  };

  return (
    <SearchPicker
      state={picker}
      label={
        <>
          {current && <ProviderLogo provider={current.provider} />}
          <PickerLabel>{value ? current?.label : 'Select model...'}</PickerLabel>
        </>
      }
      hint={<ShortcutHint />}
      searchPlaceholder="Search model..."
      emptyText="No model found."
    >
      {rankModels(picker.search).map((model) => (
        <ModelOption key={model.name} model={model} selected={model.name === value} onSelect={() => choose(model)} />
      ))}
    </SearchPicker>
  );
}
