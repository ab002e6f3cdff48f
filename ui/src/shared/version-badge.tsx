import { useAppVersion } from './app-info';

/** "v1.1.1" once read; nothing while the read is pending or failed. */
export function VersionText({ className }: { className?: string }) {
  const { data: version } = useAppVersion();
  if (!version) return null;
  return (
    <span className={className} data-testid="app-version">
      v{version}
    </span>
  );
}
