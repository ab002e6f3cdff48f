import { useCallback, useLayoutEffect, useRef, type WheelEvent } from 'react';

/** How close to the end counts as at the end, in CSS pixels. */
const AT_END_SLACK_PX = 24;

/**
 * Keeps a scrolling body at its end while its content grows, until the user
 * scrolls up to read; scrolling back down to the end follows again. The
 * intent is read from the direction of the user's own scrolling, not from
 * the position alone: a smooth scroll upwards passes through positions near
 * the end, and reading those as "at the end" pulled the user back down.
 * When the comparison replaces the streamed text (longer, with the removed
 * words), a follower lands at its end again.
 */
export function useFollowEnd({ content, streaming, comparing }: { content: string; streaming: boolean; comparing: boolean }) {
  const scrollerRef = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  // The last position, to tell the direction of the next scroll.
  const lastTop = useRef(0);

  useLayoutEffect(() => {
    if (streaming) following.current = true;
  }, [streaming]);

  useLayoutEffect(() => {
    const element = scrollerRef.current;
    if (!element || !following.current) return;
    element.scrollTop = element.scrollHeight;
    lastTop.current = element.scrollTop;
  }, [content, streaming, comparing]);

  const onScroll = useCallback(() => {
    const element = scrollerRef.current;
    if (!element) return;
    const top = element.scrollTop;
    if (top < lastTop.current) following.current = false;
    else if (element.scrollHeight - top - element.clientHeight < AT_END_SLACK_PX) following.current = true;
    lastTop.current = top;
  }, []);

  // A wheel turned upwards says enough before the first scroll step lands.
  const onWheel = useCallback((event: WheelEvent) => {
    if (event.deltaY < 0) following.current = false;
  }, []);

  return { scrollerRef, onScroll, onWheel };
}
