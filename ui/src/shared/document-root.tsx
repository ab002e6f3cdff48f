import { StrictMode, useState, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { createQueryClient } from './query-client';
import { ThemeApplier, useEffectiveTheme } from './settings/theme-applier';
import { ToastArea } from './ui/toast-area';

function ThemedToastArea() {
  return <ToastArea theme={useEffectiveTheme() === 'dark' ? 'dark' : 'light'} />;
}

/** What every document is wrapped in: its own cache, the theme, the toasts. */
export function DocumentProviders({ children }: { children: ReactNode }) {
  const [queryClient] = useState(createQueryClient);
  return (
    <QueryClientProvider client={queryClient}>
      <ThemeApplier>
        {children}
        <ThemedToastArea />
      </ThemeApplier>
    </QueryClientProvider>
  );
}

export function renderDocument(content: ReactNode): void {
  const container = document.getElementById('root');
  if (!container) throw new Error('The document has no #root element');
  createRoot(container).render(
    <StrictMode>
      <DocumentProviders>{content}</DocumentProviders>
    </StrictMode>,
  );
}
