import type { ComponentProps } from 'react';
import { invoke } from '@/shared/bridge';
import { cn } from '@/shared/lib/cn';

export function openExternal(url: string): void {
  invoke('opener.open_url', { url }).catch((error: unknown) => console.error(`Failed to open ${url}:`, error));
}

/** A link that opens in the desktop's default browser or mail program, never in this window. */
export function ExternalLink({ href, className, onClick, ...props }: ComponentProps<'a'>) {
  return (
    <a
      href={href}
      target="_blank"
      rel="noreferrer"
      className={cn('rounded-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50', className)}
      onClick={(event) => {
        onClick?.(event);
        event.preventDefault();
        if (href) openExternal(href);
      }}
      {...props}
    />
  );
}
