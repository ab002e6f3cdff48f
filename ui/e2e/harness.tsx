// Mounts single controls for the browser tests and exposes client modules to
// the bench; ?view= picks what is shown.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { createQueryClient } from '@/shared/query-client';
import { VersionText } from '@/shared/version-badge';
import '@/styles.css';

const queryClient = createQueryClient();

function Harness() {
  return <VersionText />;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <Harness />
    </QueryClientProvider>
  </StrictMode>,
);
