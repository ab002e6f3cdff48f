import { useState } from 'react';
import { FileTextIcon, PlusIcon } from 'lucide-react';
import type { Prompt } from '@/shared/prompts/prompt-types';
import { usePromptChanges, usePrompts } from '@/shared/prompts/use-prompts';
import { Button } from '@/shared/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '@/shared/ui/dialog';
import { toast } from '@/shared/ui/toast-area';
import { PromptCard } from './prompt-card';
import { PromptEditor } from './prompt-editor';
import { useCardsShown } from './use-cards-shown';

/** The ids in order with the one at `from` moved one place; null when it would leave the list. */
export function movedIds(ids: readonly string[], from: number, step: -1 | 1): string[] | null {
  const to = from + step;
  if (from < 0 || from >= ids.length || to < 0 || to >= ids.length) return null;
  const next = [...ids];
  [next[from], next[to]] = [next[to]!, next[from]!];
  return next;
}

function EmptyState({ onCreate }: { onCreate: () => void }) {
  return (
    <div className="flex max-w-[36rem] flex-col items-center gap-3 rounded-xl border border-dashed p-10 text-center" data-testid="empty-state">
      <FileTextIcon className="size-8 text-muted-foreground" aria-hidden />
      <h3 className="text-lg font-semibold">No prompt</h3>
      <p className="text-sm text-muted-foreground">You don't have any prompts yet.</p>
      <Button onClick={onCreate}>Create a prompt</Button>
    </div>
  );
}

export function PromptsPage() {
  const { prompts } = usePrompts();
  const { deletePrompt, reorderPrompts, isReorderingPrompts } = usePromptChanges();
  const { shown, endRef } = useCardsShown(prompts.length);
  const [editorOpen, setEditorOpen] = useState(false);
  const [editing, setEditing] = useState<Prompt | undefined>();
  // A new form for every opening.
  const [opening, setOpening] = useState(0);

  const openEditor = (prompt?: Prompt) => {
    setEditing(prompt);
    setOpening((n) => n + 1);
    setEditorOpen(true);
  };
  const closeEditor = () => {
    setEditorOpen(false);
    setEditing(undefined);
  };
  const move = (index: number, step: -1 | 1) => {
    const ids = movedIds(
      prompts.map((p) => p.id),
      index,
      step,
    );
    if (ids) reorderPrompts(ids);
  };

  return (
    <div className="flex flex-col gap-6">
      <div className="flex items-center justify-between">
        <h1 className="text-2xl font-semibold">Prompts</h1>
        <Button onClick={() => openEditor()}>
          <PlusIcon aria-hidden />
          Add Prompt
        </Button>
      </div>
      {prompts.length === 0 ? (
        <EmptyState onCreate={() => openEditor()} />
      ) : (
        <div className="flex flex-col gap-3" data-testid="prompt-list" data-count={prompts.length}>
          {prompts.slice(0, shown).map((prompt, index) => (
            <PromptCard
              key={prompt.id}
              prompt={prompt}
              canMoveUp={index > 0 && !isReorderingPrompts}
              canMoveDown={index < prompts.length - 1 && !isReorderingPrompts}
              onMoveUp={() => move(index, -1)}
              onMoveDown={() => move(index, 1)}
              onDelete={() => {
                deletePrompt(prompt.id);
                toast.success(`Deleted prompt: ${prompt.name}`);
              }}
              onOpen={() => openEditor(prompt)}
            />
          ))}
          {shown < prompts.length ? <div ref={endRef} aria-hidden className="h-px" /> : null}
        </div>
      )}
      <Dialog open={editorOpen} onOpenChange={(open) => (open ? setEditorOpen(true) : closeEditor())}>
        <DialogContent className="flex max-h-[calc(100%-2rem)] flex-col gap-0 p-0 sm:max-w-[42rem]" data-testid="prompt-editor">
          <DialogHeader className="border-b p-6 pb-4">
            <DialogTitle>{editing ? 'Edit Prompt' : 'Create a new Prompt'}</DialogTitle>
            <DialogDescription>
              {editing ? 'Update your existing prompt.' : 'Create a new prompt to modify text everywhere.'}
            </DialogDescription>
          </DialogHeader>
          <div className="overflow-y-auto p-6">
            <PromptEditor key={opening} prompt={editing} onSubmitted={closeEditor} />
          </div>
        </DialogContent>
      </Dialog>
    </div>
  );
}
