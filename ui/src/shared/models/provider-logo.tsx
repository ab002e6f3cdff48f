import { cn } from '../lib/cn';
import openaiLogo from './assets/openai-logo.svg';

/** The provider's mark at 16 px; nothing for providers without one. */
export function ProviderLogo({ provider, className }: { provider: string; className?: string }) {
  if (provider !== 'openai') return null;
  return <img src={openaiLogo} alt="OpenAI Logo" width={16} height={16} className={cn('size-4 dark:invert', className)} />;
}
