import { Loader2Icon } from 'lucide-react';

export function LoadingScreen() {
  return (
    <div className="flex h-full items-center justify-center gap-2 text-sm text-muted-foreground" role="status">
      <Loader2Icon className="size-4 animate-spin" aria-hidden />
      Loading...
    </div>
  );
}
