// Mounts single controls for the browser tests and exposes client modules to
// the bench; ?view= picks what is shown.
import { useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { diff } from 'fast-myers-diff';
import { ComparisonView } from '@/prompt/comparison/comparison-view';
import { wordDiff } from '@/prompt/comparison/word-diff';
import { invoke } from '@/shared/bridge';
import { renderDocument } from '@/shared/document-root';
import { ModelPicker } from '@/shared/models/model-picker';
import { PromptStore, sortPrompts } from '@/shared/prompts/prompt-store';
import { useEffectiveTheme } from '@/shared/settings/theme-applier';
import { Textarea } from '@/shared/ui/input';
import '@/styles.css';

/**
 * Renders the comparison of two texts into a fresh element; the milliseconds
 * it took (paint excluded), and of those the tokens and the edit script alone.
 */
function timeComparison(oldText: string, newText: string): { total: number; script: number } {
  let start = performance.now();
  wordDiff(oldText, newText);
  const script = performance.now() - start;
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  start = performance.now();
  flushSync(() => root.render(<ComparisonView oldText={oldText} newText={newText} />));
  const total = performance.now() - start;
  root.unmount();
  host.remove();
  return { total, script };
}

/** The same texts compared character by character with the same library. */
function timeCharacterDiff(oldText: string, newText: string): number {
  const start = performance.now();
  for (const step of diff(oldText, newText)) void step;
  return performance.now() - start;
}

declare global {
  interface Window {
    __QUILLO_HARNESS__?: {
      promptStore: PromptStore;
      sortPrompts: typeof sortPrompts;
      invoke: typeof invoke;
      timeComparison: typeof timeComparison;
      timeCharacterDiff: typeof timeCharacterDiff;
    };
  }
}

window.__QUILLO_HARNESS__ = {
  promptStore: PromptStore.getInstance(),
  sortPrompts,
  invoke,
  timeComparison,
  timeCharacterDiff,
};

function PickerView() {
  const [model, setModel] = useState('gpt-5-mini');
  const [changes, setChanges] = useState<string[]>([]);
  const text = useRef<HTMLTextAreaElement>(null);
  return (
    <div className="flex flex-col gap-4 p-8">
      <Textarea ref={text} aria-label="Text" />
      <ModelPicker
        value={model}
        onChange={(entry) => {
          setChanges((c) => [...c, entry?.name ?? '(cleared)']);
          if (entry) setModel(entry.name);
        }}
        onAfterChange={() => text.current?.focus()}
      />
      <output data-testid="changes">{changes.join(',')}</output>
    </div>
  );
}

function ThemeView() {
  return <output data-testid="effective-theme">{useEffectiveTheme()}</output>;
}

const view = new URLSearchParams(location.search).get('view');
renderDocument(view === 'model-picker' ? <PickerView /> : view === 'theme' ? <ThemeView /> : null);
