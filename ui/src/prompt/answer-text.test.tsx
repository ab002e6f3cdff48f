import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/react';
import { AnswerText } from './answer-text';

const paragraph = (n: number) => `${'word '.repeat(60).trim()} ${n}.\n\n`;
const LONG = Array.from({ length: 20 }, (_, i) => paragraph(i)).join('');

function blocks(container: HTMLElement): string[] {
  return Array.from(container.querySelector('[data-testid=answer-text]')!.children, (b) => b.textContent ?? '');
}

describe('the answer text', () => {
  it('grows by appending: earlier blocks stay the same nodes, and blocks end only at line breaks', () => {
    const { container, rerender } = render(<AnswerText text="" />);
    const firstBlocks: Element[] = [];
    for (let at = 0; at < LONG.length; at += 37) {
      rerender(<AnswerText text={LONG.slice(0, at + 37)} />);
      const element = container.querySelector('[data-testid=answer-text]')!;
      if (element.children.length > 1 && firstBlocks.length === 0) firstBlocks.push(element.children[0]!);
    }
    const element = container.querySelector('[data-testid=answer-text]')!;
    expect(element.textContent).toBe(LONG);
    const parts = blocks(container);
    expect(parts.length).toBeGreaterThan(3);
    for (const part of parts.slice(0, -1)) expect(part.endsWith('\n')).toBe(true);
    // The first block was never rebuilt.
    expect(element.children[0]).toBe(firstBlocks[0]);
  });

  it('a text that does not continue the shown one replaces it', () => {
    const { container, rerender } = render(<AnswerText text={LONG} />);
    rerender(<AnswerText text="Another answer." />);
    expect(blocks(container)).toEqual(['Another answer.']);
    rerender(<AnswerText text="" />);
    expect(container.querySelector('[data-testid=answer-text]')!.textContent).toBe('');
  });
});
