import { memo, useMemo } from 'react';
import { cn } from '@/shared/lib/cn';
import { wordDiff, type Piece, type PieceKind } from './word-diff';

const PIECE_CLASSES: Record<PieceKind, string> = {
  same: '',
  added: 'rounded-sm bg-green-500/15 text-green-700 dark:bg-green-400/20 dark:text-green-300',
  // Struck through as well, so the difference does not rest on colour alone.
  removed:
    'rounded-sm bg-red-500/15 text-red-700 line-through decoration-red-700/50 dark:bg-red-400/20 dark:text-red-300 dark:decoration-red-300/50',
};

/**
 * A removed piece right before an added one (or the other way round) with no
 * blank between them would read as one word ("TheOwing"): it keeps a gap.
 * The gap is a margin, not a character: the pieces keep exactly the compared text.
 */
function touchesChange(piece: Piece, next: Piece | undefined): boolean {
  return (
    next !== undefined &&
    piece.kind !== 'same' &&
    next.kind !== 'same' &&
    piece.kind !== next.kind &&
    !/\s$/u.test(piece.text) &&
    !/^\s/u.test(next.text)
  );
}

/** The answer against the input, word by word, as running text. */
export const ComparisonView = memo(function ComparisonView({ oldText, newText }: { oldText: string; newText: string }) {
  const pieces = useMemo(() => wordDiff(oldText, newText), [oldText, newText]);
  return (
    <div data-testid="comparison" dir="auto" className="whitespace-pre-wrap break-words">
      {pieces.map((piece, i) => (
        <span key={i} data-diff={piece.kind} className={cn(PIECE_CLASSES[piece.kind], touchesChange(piece, pieces[i + 1]) && 'me-1')}>
          {piece.text}
        </span>
      ))}
    </div>
  );
});
