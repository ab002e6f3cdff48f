// Transient notifications at the bottom right, in the popover colours of the
// current theme. Screens post with toast() from "sonner" (success, info,
// warning, error, and toast.promise for pending actions).
import { Toaster } from 'sonner';

export { toast } from 'sonner';

export function ToastArea({ theme }: { theme: 'light' | 'dark' }) {
  return (
    <Toaster
      position="bottom-right"
      theme={theme}
      toastOptions={{
        style: {
          background: 'var(--popover)',
          color: 'var(--popover-foreground)',
          borderColor: 'var(--border)',
        },
      }}
    />
  );
}
