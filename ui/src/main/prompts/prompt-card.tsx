import type { KeyboardEvent, MouseEvent } from 'react';
import { formatDistanceToNow } from 'date-fns';
import { ArrowDownIcon, ArrowUpIcon, Trash2Icon } from 'lucide-react';
import type { Prompt } from '@/shared/prompts/prompt-types';
import { Button } from '@/shared/ui/button';
import { KeyCap } from '@/shared/ui/key-cap';
import { displayAccelerator, isMacPlatform } from '../shortcuts/accelerator';

export const timeAgo = (ms: number, now = Date.now()): string =>
  formatDistanceToNow(Math.min(ms, now), { addSuffix: true });

export interface PromptCardProps {
  prompt: Prompt;
  canMoveUp: boolean;
  canMoveDown: boolean;
  onMoveUp: () => void;
  onMoveDown: () => void;
  onDelete: () => void;
  onOpen: () => void;
}

function CardAction({ label, onPress, disabled, className, children }: { label: string; onPress: () => void; disabled?: boolean; className?: string; children: React.ReactNode }) {
  return (
    <Button
      variant="ghost"
      size="icon"
      className={`size-7 ${className ?? ''}`}
      aria-label={label}
      disabled={disabled}
      onClick={(event: MouseEvent) => {
        event.stopPropagation();
        onPress();
      }}
      onKeyDown={(event: KeyboardEvent) => event.stopPropagation()}
    >
      {children}
    </Button>
  );
}

export function PromptCard({ prompt, canMoveUp, canMoveDown, onMoveUp, onMoveDown, onDelete, onOpen }: PromptCardProps) {
  const updated = prompt.updatedAt !== prompt.createdAt;
  const shortcut = typeof prompt.shortcut === 'string' && prompt.shortcut !== '' ? prompt.shortcut : null;
  return (
    <div
      role="button"
      tabIndex={0}
      aria-label={`Edit ${prompt.name}`}
      data-testid="prompt-card"
      data-prompt-id={prompt.id}
      onClick={onOpen}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget) return;
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          onOpen();
        }
      }}
      className="group relative flex w-full max-w-[36rem] cursor-pointer flex-col gap-1.5 rounded-xl border bg-card p-4 pr-28 text-card-foreground shadow-sm outline-none transition-colors hover:border-primary/40 focus-visible:ring-[3px] focus-visible:ring-ring/50"
    >
      <div className="absolute top-3 right-3 flex gap-1">
        <CardAction label="Move up" onPress={onMoveUp} disabled={!canMoveUp}>
          <ArrowUpIcon />
        </CardAction>
        <CardAction label="Move down" onPress={onMoveDown} disabled={!canMoveDown}>
          <ArrowDownIcon />
        </CardAction>
        <CardAction label="Delete" onPress={onDelete} className="hover:text-destructive">
          <Trash2Icon />
        </CardAction>
      </div>
      <div className="flex items-baseline gap-2">
        <span className="font-mono text-xs text-muted-foreground">#{prompt.order + 1}</span>
        <h3 className="truncate text-lg font-bold">{prompt.name}</h3>
      </div>
      <p className="truncate text-sm text-muted-foreground">{prompt.prompt}</p>
      <p className="flex flex-wrap items-center gap-1 text-xs text-muted-foreground">
        <span>Created {timeAgo(prompt.createdAt)}</span>
        {updated ? <span>• Last updated {timeAgo(prompt.updatedAt)}</span> : null}
        {shortcut ? (
          <>
            <span>•</span>
            <KeyCap className="font-mono">{displayAccelerator(shortcut, isMacPlatform())}</KeyCap>
          </>
        ) : null}
      </p>
    </div>
  );
}
