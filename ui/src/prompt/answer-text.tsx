import { useLayoutEffect, useRef } from 'react';

/**
 * About this many characters go into one block of the answer; a block ends
 * at a line break past it. The engine lays out a changed block whole, so a
 * long answer in one block cost each frame of its stream a layout of all
 * of it; in blocks, a frame lays out the last block only.
 */
const BLOCK_CHARS = 1500;

interface Tail {
  /** Characters in the last block. */
  length: number;
  /** It ended at a line break past its size: the next text starts a new block. */
  full: boolean;
}

/** Adds `text` at the end, in blocks that end at the first line break past their size. */
function appendText(container: HTMLElement, text: string, tail: Tail): void {
  let rest = text;
  while (rest) {
    if (!container.lastElementChild || tail.full) {
      container.append(document.createElement('div'));
      tail.length = 0;
      tail.full = false;
    }
    const cut = rest.indexOf('\n', Math.max(BLOCK_CHARS - tail.length, 0));
    const piece = cut < 0 ? rest : rest.slice(0, cut + 1);
    container.lastElementChild!.append(piece);
    tail.length += piece.length;
    tail.full = cut >= 0;
    rest = rest.slice(piece.length);
  }
}

/**
 * The answer as plain text. While it grows, only the new end goes into the
 * document: what is shown already is never rebuilt, so each frame of a long
 * stream costs the same, and a selection the user made in it stays put.
 */
export function AnswerText({ text }: { text: string }) {
  const element = useRef<HTMLDivElement>(null);
  const shown = useRef('');
  const tail = useRef<Tail>({ length: 0, full: false });
  useLayoutEffect(() => {
    const target = element.current;
    if (!target) return;
    if (!text.startsWith(shown.current) || (shown.current === '' && target.childNodes.length > 0)) {
      target.replaceChildren();
      tail.current = { length: 0, full: false };
      shown.current = '';
    }
    if (text.length > shown.current.length) appendText(target, text.slice(shown.current.length), tail.current);
    shown.current = text;
  }, [text]);
  // The text's own direction: an answer in Arabic or Hebrew reads right to left.
  return <div ref={element} dir="auto" data-testid="answer-text" className="whitespace-pre-wrap break-words" />;
}
