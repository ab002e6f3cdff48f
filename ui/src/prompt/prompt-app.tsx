import { useEffect, useEffectEvent } from 'react';
import { InputScreen } from './input-screen';
import { inputKeyAction, keyOf, resultKeyAction } from './keyboard';
import { ResultScreen } from './result-screen';
import { usePromptWindow, type PromptWindow } from './use-prompt-window';

export const LIST_FAILED = 'Failed to load prompts. Please reopen the prompt window.';

function inTextField(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement &&
    (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement)
  );
}

/**
 * The window's keyboard tables. Keys a control handles itself never reach
 * them: keys already handled (the model picker's Control+Shift+7), keys
 * pressed inside an open picker panel, and keys that compose text. Escape is
 * the exception to the first rule: a tooltip that closes on it must not keep
 * the window open.
 */
function useWindowKeys(w: PromptWindow) {
  const onKeyDown = useEffectEvent((event: KeyboardEvent) => {
    if (event.isComposing || (event.defaultPrevented && keyOf(event) !== 'Escape')) return;
    if (event.target instanceof Element && event.target.closest('[data-radix-popper-content-wrapper]')) return;
    if (w.screen === 'input') {
      const action = inputKeyAction(event);
      if (!action) return;
      event.preventDefault();
      if (action.type === 'close') void w.dismiss(false);
      else if (action.type === 'send') w.send();
      else if (action.type === 'cycle') w.cyclePrompt();
      else w.choosePosition(action.position);
    } else if (w.screen === 'result') {
      const action = resultKeyAction(event, {
        hasText: w.generation.displayText !== '',
        inTextField: inTextField(event.target),
      });
      if (!action) return;
      event.preventDefault();
      if (action.type === 'close') void w.dismiss(true);
      else if (action.type === 'regenerate') w.regenerate();
      else if (action.type === 'copy') void w.copyAndClose();
      else void w.pasteAndClose();
    }
  });
  useEffect(() => {
    const listener = (event: KeyboardEvent) => onKeyDown(event);
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, []);
}

/**
 * The window's edge. The window has no frame of its own (its page is its
 * whole area), and without a compositor there is no shadow either: a thin
 * line keeps it apart from a window of the same colour beneath. Drawn over
 * the screens, so it takes nothing from their layout and no click.
 */
function WindowEdge() {
  return <div aria-hidden className="pointer-events-none fixed inset-0 z-50 border border-foreground/20" />;
}

function Screen({ window: w }: { window: PromptWindow }) {
  if (w.listFailed) {
    return (
      <main className="flex h-full items-center justify-center p-6 text-center text-sm font-medium text-destructive" role="alert">
        {LIST_FAILED}
      </main>
    );
  }
  if (w.screen === 'input') return <InputScreen key={w.openSerial} window={w} />;
  if (w.screen === 'result') return <ResultScreen window={w} />;
  return null;
}

export function PromptApp() {
  const w = usePromptWindow();
  useWindowKeys(w);
  if (!w.listFailed && w.screen === 'none') return null;
  return (
    <>
      <Screen window={w} />
      <WindowEdge />
    </>
  );
}
