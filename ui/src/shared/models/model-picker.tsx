import { useCallback, useEffect, useRef, useState } from 'react';
import { defaultFilter } from 'cmdk';
import { CheckIcon, ChevronsUpDownIcon } from 'lucide-react';
import { cn } from '../lib/cn';
import { Button } from '../ui/button';
import { Command, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList } from '../ui/command-list';
import { KeyCap } from '../ui/key-cap';
import { Popover, PopoverContent, PopoverTrigger } from '../ui/popover';
import { Tooltip, TooltipContent, TooltipTrigger } from '../ui/tooltip';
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
  const [open, setOpenState] = useState(false);
  const [search, setSearch] = useState('');
  const setOpen = useCallback((next: boolean) => {
    setOpenState(next);
    if (!next) setSearch('');
  }, []);
  const current = value ? findModelById(value) : undefined;
  // Set while a choice hands the focus to the after-change callback.
  const focusHandedOver = useRef(false);
  useOpenShortcut(setOpen);

  const choose = (model: ModelEntry) => {
    focusHandedOver.current = Boolean(onAfterChange);
    onChange(model.name === value ? undefined : model);
    setOpen(false);
    if (onAfterChange) setTimeout(onAfterChange, 0);
  };

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <Tooltip>
        <TooltipTrigger asChild>
          <PopoverTrigger asChild>
            <Button
              variant="outline"
              role="combobox"
              aria-expanded={open}
              className="w-[200px] justify-between"
            >
              <span className="flex min-w-0 items-center gap-2 truncate">
                {current && <ProviderLogo provider={current.provider} />}
                {value ? current?.label : 'Select model...'}
              </span>
              <ChevronsUpDownIcon aria-hidden className="opacity-50" />
            </Button>
          </PopoverTrigger>
        </TooltipTrigger>
        <TooltipContent>
          <ShortcutHint />
        </TooltipContent>
      </Tooltip>
      <PopoverContent
        className="w-[200px] p-0"
        align="start"
        onCloseAutoFocus={(event) => {
          // The popover would move the focus back to the button after the
          // callback placed it; the callback's choice wins.
          if (focusHandedOver.current) event.preventDefault();
          focusHandedOver.current = false;
        }}
      >
        <Command shouldFilter={false}>
          <CommandInput placeholder="Search model..." value={search} onValueChange={setSearch} />
          <CommandList>
            <CommandEmpty>No model found.</CommandEmpty>
            <CommandGroup>
              {rankModels(search).map((model) => (
                <ModelOption key={model.name} model={model} selected={model.name === value} onSelect={() => choose(model)} />
              ))}
            </CommandGroup>
          </CommandList>
        </Command>
      </PopoverContent>
    </Popover>
  );
}
