import type { ComponentProps } from 'react';
import { cn } from '../lib/cn';

/** One key of a keyboard shortcut, drawn as a small key. */
export function KeyCap({ className, ...props }: ComponentProps<'kbd'>) {
  return (
    <kbd
      className={cn(
        'pointer-events-none inline-flex h-5 min-w-5 select-none items-center justify-center rounded-sm border bg-muted px-1 font-sans text-xs font-medium text-muted-foreground',
        className,
      )}
      {...props}
    />
  );
}
