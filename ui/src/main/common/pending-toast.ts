import { toast } from '@/shared/ui/toast-area';

export interface PendingTexts {
  loading: string;
  success: string;
  /** A fixed text, or one made from the failure. */
  error: string | ((reason: unknown) => string);
}

/**
 * A notification that shows while the action runs and turns into its success
 * or error text. Resolves with whether the action succeeded; the error detail
 * is the action's own to log.
 */
export async function withPendingToast(action: Promise<unknown>, texts: PendingTexts): Promise<boolean> {
  toast.promise(action, texts);
  try {
    await action;
    return true;
  } catch {
    return false;
  }
}
