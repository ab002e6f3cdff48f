import { type ComponentProps, type ReactNode } from 'react';
import { LoaderCircleIcon, XIcon } from 'lucide-react';
import { Button } from '@/shared/ui/button';
import { KeyCap } from '@/shared/ui/key-cap';
import { Switch } from '@/shared/ui/switch';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/shared/ui/tooltip';
import { AnswerText } from './answer-text';
import { ComparisonView } from './comparison/comparison-view';
import { dragWindowFromBackground } from './drag-handle';
import { statsLabel } from './status';
import { useFollowEnd } from './use-follow-end';
import type { PromptWindow } from './use-prompt-window';

function HeaderButton({ hint, children, ...props }: { hint: ReactNode } & ComponentProps<typeof Button>) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button size="sm" variant="outline" {...props}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{hint}</TooltipContent>
    </Tooltip>
  );
}

function ResultHeader({ window: w }: { window: PromptWindow }) {
  const g = w.generation;
  const stats = statsLabel(g);
  const hasText = g.displayText !== '';
  return (
    <header
      className="sticky top-0 z-10 flex items-center gap-2 border-b bg-background px-4 py-2.5"
      onMouseDown={dragWindowFromBackground}
    >
      <div className="pointer-events-none min-w-0 flex-1 select-none">
        <h1 className="truncate text-sm font-semibold" data-testid="result-title">
          {w.chosenPrompt?.name ?? 'Input'}
        </h1>
        {/* A block, not a flex row: only a block's text ends in an ellipsis when cut. */}
        <p className="truncate text-xs text-muted-foreground" data-testid="status-line">
          <span data-testid="status">{w.status}</span>
          {stats && (
            <>
              <span aria-hidden className="mx-1.5">
                •
              </span>
              <span data-testid="stats">{stats}</span>
            </>
          )}
        </p>
      </div>
      <HeaderButton
        hint={
          <>
            <KeyCap>R</KeyCap>
            <span className="ml-1">to regenerate</span>
          </>
        }
        onClick={w.regenerate}
        disabled={g.loading}
      >
        {g.loading && <LoaderCircleIcon aria-hidden className="animate-spin" />}
        {g.loading ? 'Running…' : 'Regenerate'}
      </HeaderButton>
      <HeaderButton
        hint={
          <>
            <KeyCap>Shift</KeyCap>
            <span>+</span>
            <KeyCap>Enter</KeyCap>
            <span className="ml-1">to paste &amp; close</span>
          </>
        }
        onClick={() => void w.pasteAndClose()}
        disabled={!hasText}
      >
        Paste &amp; close
      </HeaderButton>
      <HeaderButton
        hint={
          <>
            <KeyCap>Enter</KeyCap>
            <span className="ml-1">to copy &amp; close</span>
          </>
        }
        variant="default"
        onClick={() => void w.copyAndClose()}
        disabled={!hasText}
      >
        Copy &amp; close
      </HeaderButton>
      <HeaderButton
        hint={
          <>
            <KeyCap>ESC</KeyCap>
            <span className="ml-1">to close</span>
          </>
        }
        variant="ghost"
        size="icon"
        aria-label="Close"
        onClick={() => void w.resetAndHide()}
      >
        <XIcon aria-hidden />
      </HeaderButton>
    </header>
  );
}

function ResultBody({ window: w }: { window: PromptWindow }) {
  const g = w.generation;
  if (g.generating && !g.streaming) {
    return (
      <div className="flex items-center gap-2 text-sm text-muted-foreground">
        <LoaderCircleIcon role="status" aria-label="Loading" className="size-4 animate-spin" />
        Generating response…
      </div>
    );
  }
  if (g.displayText) {
    const comparing = w.comparisonWanted && !g.streaming && !g.generating;
    return (
      <div className="flex flex-col gap-3">
        {g.fallbackNotice && (
          <div
            role="note"
            className="rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-sm text-amber-800 dark:text-amber-200"
          >
            {g.fallbackNotice}
          </div>
        )}
        <label className="flex w-fit items-center gap-2 text-xs text-muted-foreground">
          <Switch checked={w.comparisonWanted} onCheckedChange={w.setShowDiff} />
          Show diff
        </label>
        <div className="text-[15px] leading-relaxed" data-testid="answer">
          {comparing ? <ComparisonView oldText={w.lastInput} newText={g.displayText} /> : <AnswerText text={g.displayText} />}
        </div>
      </div>
    );
  }
  if (g.error) {
    return (
      <div role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm text-destructive">
        <p className="font-semibold">Something went wrong</p>
        <p dir="auto" className="mt-1 whitespace-pre-wrap break-words">
          {g.error}
        </p>
      </div>
    );
  }
  return null;
}

/** The answer as it arrives, its status, and what to do with it. */
export function ResultScreen({ window: w }: { window: PromptWindow }) {
  const { displayText, streaming, generating } = w.generation;
  const comparing = w.comparisonWanted && !streaming && !generating;
  const { scrollerRef, onScroll, onWheel } = useFollowEnd({ content: displayText, streaming, comparing });
  return (
    <div ref={scrollerRef} className="h-full overflow-y-auto" data-testid="result-screen" onScroll={onScroll} onWheel={onWheel}>
      <ResultHeader window={w} />
      <main className="select-text px-4 py-3">
        <ResultBody window={w} />
      </main>
    </div>
  );
}
