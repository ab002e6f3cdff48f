// Transient notifications at the bottom right, in the popover colours of the
// current theme. Screens post with toast() from "sonner" (success, info,
// warning, error, and toast.promise for pending actions).
import { Toaster } from 'sonner';

export { toast } from 'sonner';

export function ToastArea({ theme }: { theme: 'light' | 'dark' }) {
  // The direction is given: left to its default, the area reads the root's
  // computed style on every render, which lays the whole page out there and
  // then, in the middle of a change, once per notification.
  return (
    <Toaster
      position="bottom-right"
      dir="ltr"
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
