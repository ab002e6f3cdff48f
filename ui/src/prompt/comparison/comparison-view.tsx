import { memo, useMemo } from 'react';
import { cn } from '@/shared/lib/cn';
import { wordDiff, type PieceKind } from './word-diff';

const PIECE_CLASSES: Record<PieceKind, string> = {
  same: '',
  added: 'rounded-sm bg-green-500/15 text-green-700 dark:bg-green-400/20 dark:text-green-300',
  // Struck through as well, so the difference does not rest on colour alone.
  removed:
    'rounded-sm bg-red-500/15 text-red-700 line-through decoration-red-700/50 dark:bg-red-400/20 dark:text-red-300 dark:decoration-red-300/50',
};

/** The answer against the input, word by word, as running text. */
export const ComparisonView = memo(function ComparisonView({ oldText, newText }: { oldText: string; newText: string }) {
  const pieces = useMemo(() => wordDiff(oldText, newText), [oldText, newText]);
  return (
    <div data-testid="comparison" className="whitespace-pre-wrap break-words">
      {pieces.map((piece, i) => (
        <span key={i} data-diff={piece.kind} className={cn(PIECE_CLASSES[piece.kind])}>
          {piece.text}
        </span>
      ))}
    </div>
  );
});
