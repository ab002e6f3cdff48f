import { useCallback, useState, type RefCallback } from 'react';

// A long library's cards are made as the user scrolls towards them. Each card
// is some twenty elements, and a style change that reaches the whole page
// (a dialog opening or closing, a menu taking the pointer) restyles every
// one of them: with a thousand cards such a change took a second on every
// create, and forty still cost some 20 ms on each dialog's close. The first
// cards fill a tall window; more come a screenful before they are reached.
export const FIRST_CARDS = 12;
export const MORE_CARDS = 12;
// How far ahead of the visible area the next cards are made: each batch is
// made in one frame, so even a fling never reaches the end of what is made.
const AHEAD = '600px';

function scrollingAncestor(node: HTMLElement): HTMLElement | null {
  for (let parent = node.parentElement; parent; parent = parent.parentElement) {
    const { overflowY } = getComputedStyle(parent);
    if (overflowY === 'auto' || overflowY === 'scroll') return parent;
  }
  return null;
}

/**
 * How many of `total` cards to make, and a ref for an element placed after
 * the last card made: when it comes near the visible area, more are made.
 * Without IntersectionObserver (a test document) every card is made.
 */
export function useCardsShown(total: number): { shown: number; endRef: RefCallback<HTMLElement> } {
  const [wanted, setWanted] = useState(FIRST_CARDS);
  const watching = typeof IntersectionObserver === 'function';
  const shown = watching ? Math.min(total, wanted) : total;

  // A new observer for every count: one already in view when it starts
  // reports so at once, which makes the next cards while the end is still
  // near, and an observer only reports changes.
  const endRef = useCallback(
    (node: HTMLElement | null) => {
      if (!node || !watching) return undefined;
      const observer = new IntersectionObserver(
        (entries) => {
          if (entries.some((entry) => entry.isIntersecting)) {
            observer.disconnect();
            setWanted((n) => Math.max(n, shown + MORE_CARDS));
          }
        },
        { root: scrollingAncestor(node), rootMargin: `${AHEAD} 0px` },
      );
      observer.observe(node);
      return () => observer.disconnect();
    },
    [shown, watching],
  );

  return { shown, endRef };
}
