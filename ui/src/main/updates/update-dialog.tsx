import Markdown, { type Components } from 'react-markdown';
import { Button } from '@/shared/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/shared/ui/dialog';
import type { FoundUpdate } from '@/shared/wire/updates';
import { ExternalLink } from '../common/external-link';
import type { Updater } from './use-updater';

const MB = 1024 * 1024;

export function downloadPercent(downloaded: number, total: number): number {
  return total > 0 ? (downloaded / total) * 100 : 0;
}

export const megabytes = (bytes: number): string => `${(bytes / MB).toFixed(2)} MB`;

/**
 * Whether a link of the release notes may be opened: web pages only. The
 * notes are not signed, and a mail or other handler link could carry
 * parameters of the server's choosing (an attachment, a command).
 */
export function isWebLink(href: string | undefined): href is string {
  if (!href || !URL.canParse(href)) return false;
  const { protocol } = new URL(href);
  return protocol === 'https:' || protocol === 'http:';
}

// Raw HTML in the notes is not rendered (the renderer's default); web links
// leave the window, any other link is shown as its text.
const noteComponents: Components = {
  a: ({ href, children }) =>
    isWebLink(href) ? (
      <ExternalLink href={href} className="text-primary underline underline-offset-2">
        {children}
      </ExternalLink>
    ) : (
      <span>{children}</span>
    ),
  h1: ({ children }) => <h4 className="mt-2 text-base font-semibold">{children}</h4>,
  h2: ({ children }) => <h4 className="mt-2 text-sm font-semibold">{children}</h4>,
  h3: ({ children }) => <h5 className="mt-2 text-sm font-semibold">{children}</h5>,
  p: ({ children }) => <p className="my-1">{children}</p>,
  ul: ({ children }) => <ul className="my-1 list-disc pl-5">{children}</ul>,
  ol: ({ children }) => <ol className="my-1 list-decimal pl-5">{children}</ol>,
  code: ({ children }) => <code className="rounded bg-background px-1 font-mono text-xs">{children}</code>,
};

export interface UpdateDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  update: FoundUpdate | null;
  onInstall: () => void;
  isInstalling: boolean;
  /** The install is still downloading: "Later" and Escape cancel it. */
  isDownloading?: boolean;
  onCancelDownload?: () => void;
  downloaded: number;
  total: number;
}

export function UpdateDialog({
  open,
  onOpenChange,
  update,
  onInstall,
  isInstalling,
  isDownloading = false,
  onCancelDownload,
  downloaded,
  total,
}: UpdateDialogProps) {
  if (!update) return null;
  const percent = downloadPercent(downloaded, total);
  const released = update.date ? `• Released ${new Date(update.date).toLocaleDateString()}` : '';
  // A download can be left (it is cancelled); the install after it cannot.
  const cancellable = isInstalling && isDownloading && onCancelDownload !== undefined;
  const close = () => (cancellable ? onCancelDownload() : onOpenChange(false));
  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : (!isInstalling || cancellable) && close())}>
      <DialogContent className="sm:max-w-lg" data-testid="update-dialog">
        <DialogHeader>
          <DialogTitle>Update Available</DialogTitle>
          <DialogDescription>{`Version ${update.version} is now available ${released}`}</DialogDescription>
        </DialogHeader>
        {update.body ? (
          <div className="max-h-[300px] overflow-y-auto rounded-md bg-muted p-3 text-sm">
            <p className="mb-1 font-medium">Release Notes:</p>
            <div data-testid="release-notes">
              <Markdown components={noteComponents}>{update.body}</Markdown>
            </div>
          </div>
        ) : null}
        {isInstalling ? (
          <div className="flex flex-col gap-2 text-sm" data-testid="update-progress">
            <div className="flex justify-between">
              <span>Downloading...</span>
              <span>{Math.round(percent)}%</span>
            </div>
            <div className="h-2 w-full overflow-hidden rounded-full bg-primary/20">
              <div className="h-full bg-primary transition-[width] duration-300" style={{ width: `${percent}%` }} />
            </div>
            {total > 0 ? (
              <p className="text-xs text-muted-foreground">{`${megabytes(downloaded)} / ${megabytes(total)}`}</p>
            ) : null}
          </div>
        ) : null}
        <DialogFooter>
          <Button variant="outline" disabled={isInstalling && !cancellable} onClick={close}>
            Later
          </Button>
          <Button disabled={isInstalling} onClick={onInstall}>
            {isInstalling ? 'Installing...' : 'Install & Restart'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** The dialog of one updater: what it found, its install and its progress. */
export function UpdaterDialog({ updater }: { updater: Updater }) {
  return (
    <UpdateDialog
      open={updater.showDialog}
      onOpenChange={(open) => !open && updater.dismissDialog()}
      update={updater.update}
      onInstall={() => void updater.installUpdate()}
      isInstalling={updater.isInstalling}
      isDownloading={updater.isDownloading}
      onCancelDownload={() => void updater.cancelInstall()}
      downloaded={updater.downloadProgress}
      total={updater.downloadTotal}
    />
  );
}
