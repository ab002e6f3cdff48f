import { useEffect, useRef } from 'react';
import { SendIcon } from 'lucide-react';
import { ModelPicker } from '@/shared/models/model-picker';
import { Button } from '@/shared/ui/button';
import { Textarea } from '@/shared/ui/input';
import { dragWindowFromBackground } from './drag-handle';
import { PromptPicker } from './prompt-picker';
import type { PromptWindow } from './use-prompt-window';

/** The text field with the prompt and model pickers and Send. */
export function InputScreen({ window: w }: { window: PromptWindow }) {
  const field = useRef<HTMLTextAreaElement>(null);
  const focusField = () => field.current?.focus();

  useEffect(() => {
    const element = field.current;
    if (!element) return;
    element.focus();
    // The caret goes after the text the window was opened with.
    element.setSelectionRange(element.value.length, element.value.length);
  }, []);

  return (
    <div className="flex h-full flex-col" data-testid="input-screen">
      <div className="flex min-h-0 flex-1 flex-col gap-2 p-3" onMouseDown={dragWindowFromBackground}>
        {w.notice && (
          <p role="status" data-testid="capture-notice" className="rounded-md border bg-muted px-3 py-2 text-sm">
            {w.notice}
          </p>
        )}
        <Textarea
          ref={field}
          aria-label="Text"
          placeholder="Enter your text here..."
          value={w.manualInput}
          onChange={(event) => w.setManualInput(event.target.value)}
          spellCheck={false}
          className="min-h-[200px] flex-1 resize-none text-base leading-relaxed"
        />
      </div>
      <footer className="flex items-center gap-2 border-t bg-muted/40 px-3 py-2.5" onMouseDown={dragWindowFromBackground}>
        <PromptPicker
          prompts={w.prompts}
          chosenId={w.chosenPrompt?.id}
          onChange={w.choosePrompt}
          onAfterChange={focusField}
        />
        <ModelPicker value={w.chosenModel.name} onChange={w.chooseModel} onAfterChange={focusField} />
        <div className="flex-1 self-stretch" onMouseDown={dragWindowFromBackground} />
        <Button onClick={w.send} disabled={!w.manualInput.trim()}>
          <SendIcon aria-hidden />
          Send
        </Button>
      </footer>
    </div>
  );
}
