import { useState } from 'react';
import { FileTextIcon, SettingsIcon } from 'lucide-react';
import { invoke } from '@/shared/bridge';
import { cn } from '@/shared/lib/cn';
import { useSettings } from '@/shared/settings/use-settings';
import { Badge } from '@/shared/ui/badge';
import { VersionText } from '@/shared/version-badge';
import { PromptsPage } from '../prompts/prompts-page';
import { SettingsPage } from '../settings/settings-page';
import { UpdaterDialog } from '../updates/update-dialog';
import { isMacPlatform } from '../shortcuts/accelerator';
import type { Updater } from '../updates/use-updater';

type Page = 'prompts' | 'settings';

/**
 * Where the window's title bar lies over the page (macOS: a transparent
 * title bar over a full-size content view), the page keeps a strip clear for
 * it and moves the window from there. Elsewhere the desktop's own header bar
 * is the one title row and the page starts below it.
 */
const overlayTitleBar = isMacPlatform();

function DragStrip() {
  return (
    <div
      aria-hidden
      data-testid="drag-strip"
      className="fixed inset-x-0 top-0 z-40 h-12"
      onMouseDown={(event) => {
        if (event.button !== 0) return;
        invoke('window.start_dragging').catch((error: unknown) => console.error('Failed to start dragging:', error));
      }}
    />
  );
}

function NavEntry({ active, icon, label, onClick }: { active: boolean; icon: React.ReactNode; label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-current={active ? 'page' : undefined}
      onClick={onClick}
      className={cn(
        'flex w-full items-center gap-3 rounded-md px-3 py-2 text-sm font-medium outline-none transition-colors focus-visible:ring-[3px] focus-visible:ring-ring/50 [&_svg]:size-4',
        active ? 'bg-primary text-primary-foreground' : 'text-muted-foreground hover:bg-accent hover:text-accent-foreground',
      )}
    >
      {icon}
      {label}
    </button>
  );
}

function VersionFooter() {
  const { settings } = useSettings();
  return (
    <div className="flex items-center justify-center gap-2 border-t px-4 py-3 text-xs text-muted-foreground">
      <VersionText />
      {settings.BETA_CHANNEL_ENABLED === true ? (
        <Badge variant="amber" className="px-1.5 py-0 text-[10px]">
          BETA
        </Badge>
      ) : null}
    </div>
  );
}

export function MainLayout({ updater }: { updater: Updater }) {
  const [page, setPage] = useState<Page>('prompts');
  // Raised on every click of Settings: the page is rebuilt with fresh state.
  const [settingsGeneration, setSettingsGeneration] = useState(0);
  return (
    <>
      {overlayTitleBar ? <DragStrip /> : null}
      <UpdaterDialog updater={updater} />
      <div className="flex h-full">
        <aside className="flex w-64 shrink-0 flex-col border-r bg-card shadow-sm" data-testid="sidebar">
          <nav className={cn('flex flex-1 flex-col gap-1 px-3', overlayTitleBar ? 'pt-16' : 'pt-4')} aria-label="Main">
            <NavEntry active={page === 'prompts'} icon={<FileTextIcon />} label="Prompts" onClick={() => setPage('prompts')} />
            <NavEntry
              active={page === 'settings'}
              icon={<SettingsIcon />}
              label="Settings"
              onClick={() => {
                setPage('settings');
                setSettingsGeneration((g) => g + 1);
              }}
            />
          </nav>
          <VersionFooter />
        </aside>
        {/* A page of its own scroller (keyed), so each page opens at its top; under an overlay
            title bar the scroller starts below the drag strip, so no control scrolls under it. */}
        <main
          key={page === 'prompts' ? page : `settings-${settingsGeneration}`}
          className={cn('min-w-0 flex-1 overflow-y-auto', overlayTitleBar && 'mt-12')}
          data-testid="content"
        >
          <div className={cn('mx-auto w-full max-w-[64rem] p-8', overlayTitleBar && 'pt-4')}>
            {page === 'prompts' ? <PromptsPage /> : <SettingsPage key={settingsGeneration} updater={updater} />}
          </div>
        </main>
      </div>
    </>
  );
}
