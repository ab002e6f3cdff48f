import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FIRST_CARDS, MORE_CARDS, useCardsShown } from './use-cards-shown';

// An observer the test drives: the document has no layout, so the test says
// when the end of the list comes into view.
class ScriptedObserver {
  static live = new Set<ScriptedObserver>();
  watched: Element[] = [];
  constructor(readonly report: (entries: { isIntersecting: boolean }[]) => void) {}
  observe(node: Element) {
    this.watched.push(node);
    ScriptedObserver.live.add(this);
  }
  disconnect() {
    ScriptedObserver.live.delete(this);
  }
  static endComesIntoView() {
    act(() => [...ScriptedObserver.live].forEach((o) => o.report([{ isIntersecting: true }])));
  }
}

function Cards({ total }: { total: number }) {
  const { shown, endRef } = useCardsShown(total);
  return (
    <div>
      {Array.from({ length: shown }, (_, i) => (
        <p key={i} data-testid="card" />
      ))}
      {shown < total ? <div ref={endRef} data-testid="end" /> : null}
    </div>
  );
}

describe('the cards of a long list', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    ScriptedObserver.live.clear();
  });

  it('makes the first ones, then more each time the end comes near, up to all', () => {
    vi.stubGlobal('IntersectionObserver', ScriptedObserver);
    const total = FIRST_CARDS + MORE_CARDS + 7;
    render(<Cards total={total} />);
    expect(screen.getAllByTestId('card')).toHaveLength(FIRST_CARDS);

    ScriptedObserver.endComesIntoView();
    expect(screen.getAllByTestId('card')).toHaveLength(FIRST_CARDS + MORE_CARDS);
    // Only the observer of the current end is left watching.
    expect(ScriptedObserver.live.size).toBe(1);

    ScriptedObserver.endComesIntoView();
    expect(screen.getAllByTestId('card')).toHaveLength(total);
    expect(screen.queryByTestId('end')).toBeNull();
    expect(ScriptedObserver.live.size).toBe(0);
  });

  it('makes a short list whole, and every card where nothing can tell what is visible', () => {
    vi.stubGlobal('IntersectionObserver', ScriptedObserver);
    const { unmount } = render(<Cards total={3} />);
    expect(screen.getAllByTestId('card')).toHaveLength(3);
    unmount();

    vi.stubGlobal('IntersectionObserver', undefined);
    render(<Cards total={FIRST_CARDS * 3} />);
    expect(screen.getAllByTestId('card')).toHaveLength(FIRST_CARDS * 3);
  });
});
