// A 200 px combo-box button with an instant shortcut hint, opening a panel
// with a search field over a list of rows: the shape of both windows' pickers.
import { useCallback, useRef, useState, type ReactNode } from 'react';
import { ChevronsUpDownIcon } from 'lucide-react';
import { Button } from './button';
import { Command, CommandEmpty, CommandGroup, CommandInput, CommandList } from './command-list';
import { Popover, PopoverContent, PopoverTrigger } from './popover';
import { Tooltip, TooltipContent, TooltipTrigger } from './tooltip';

/**
 * Open state and search text of a picker, and `chose`, which closes it and
 * runs the after-change callback on the next turn (the focus it places wins
 * over the popover's own return of the focus to the button).
 */
export function usePickerState(onAfterChange?: () => void) {
  const [open, setOpenState] = useState(false);
  const [search, setSearch] = useState('');
  const focusHandedOverRef = useRef(false);
  const setOpen = useCallback((next: boolean) => {
    setOpenState(next);
    if (!next) setSearch('');
  }, []);
  const chose = () => {
    focusHandedOverRef.current = Boolean(onAfterChange);
    setOpen(false);
    if (onAfterChange) setTimeout(onAfterChange, 0);
  };
  return { open, setOpen, search, setSearch, chose, focusHandedOverRef };
}

export type PickerState = ReturnType<typeof usePickerState>;

/**
 * A name in a picker's button: cut with an ellipsis where it does not fit
 * (an ellipsis needs a block of its own; the button's row is a flex box).
 */
export function PickerLabel({ children }: { children: ReactNode }) {
  return <span className="min-w-0 truncate">{children}</span>;
}

export interface SearchPickerProps {
  state: PickerState;
  /** What the button shows; text in it truncates with an ellipsis when wrapped in `PickerLabel`. */
  label: ReactNode;
  'aria-label'?: string;
  /** The tooltip's content. */
  hint: ReactNode;
  side?: 'top' | 'bottom';
  searchPlaceholder: string;
  emptyText: string;
  /** The rows (CommandItem), in the order to show. */
  children: ReactNode;
}

export function SearchPicker({ state, label, hint, side, searchPlaceholder, emptyText, children, ...aria }: SearchPickerProps) {
  const { open, setOpen, search, setSearch, focusHandedOverRef } = state;
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <Tooltip>
        <TooltipTrigger asChild>
          <PopoverTrigger asChild>
            <Button variant="outline" role="combobox" aria-expanded={open} className="w-[200px] justify-between" {...aria}>
              <span className="flex min-w-0 items-center gap-2">{label}</span>
              <ChevronsUpDownIcon aria-hidden className="opacity-50" />
            </Button>
          </PopoverTrigger>
        </TooltipTrigger>
        <TooltipContent side={side} align="start">
          {hint}
        </TooltipContent>
      </Tooltip>
      <PopoverContent
        className="w-[200px] p-0"
        align="start"
        side={side}
        onCloseAutoFocus={(event) => {
          if (focusHandedOverRef.current) event.preventDefault();
          focusHandedOverRef.current = false;
        }}
      >
        <Command shouldFilter={false}>
          <CommandInput placeholder={searchPlaceholder} value={search} onValueChange={setSearch} />
          <CommandList>
            <CommandEmpty>{emptyText}</CommandEmpty>
            <CommandGroup>{children}</CommandGroup>
          </CommandList>
        </Command>
      </PopoverContent>
    </Popover>
  );
}
