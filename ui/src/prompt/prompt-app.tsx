import { VersionText } from '@/shared/version-badge';

export function PromptApp() {
  return (
    <main className="flex min-h-screen items-center justify-center">
      <VersionText className="text-xs text-neutral-500" />
    </main>
  );
}
