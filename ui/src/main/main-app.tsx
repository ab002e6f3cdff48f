import { VersionText } from '@/shared/version-badge';

export function MainApp() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-2">
      <h1 className="text-2xl font-semibold">Quillo</h1>
      <VersionText className="text-sm text-neutral-500" />
    </main>
  );
}
