import { useLayoutEffect, useRef } from 'react';

/**
 * The answer as plain text. While it grows, only the new end goes into the
 * document: what is shown already is never rebuilt, so each frame of a long
 * stream costs the same, and a selection the user made in it stays put.
 */
export function AnswerText({ text }: { text: string }) {
  const element = useRef<HTMLDivElement>(null);
  const shown = useRef('');
  useLayoutEffect(() => {
    const target = element.current;
    if (!target) return;
    if (text.startsWith(shown.current) && target.childNodes.length > 0) {
      if (text.length > shown.current.length) target.append(text.slice(shown.current.length));
    } else {
      target.textContent = text;
    }
    shown.current = text;
  }, [text]);
  // The text's own direction: an answer in Arabic or Hebrew reads right to left.
  return <div ref={element} dir="auto" data-testid="answer-text" className="whitespace-pre-wrap break-words" />;
}
