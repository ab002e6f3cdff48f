import { useId, useRef, useState } from 'react';
import {
  AlertCircleIcon,
  CheckCircle2Icon,
  ChevronDownIcon,
  CreditCardIcon,
  ExternalLinkIcon,
  KeyRoundIcon,
  Loader2Icon,
  RotateCwIcon,
  ShieldCheckIcon,
} from 'lucide-react';
import { cn } from '@/shared/lib/cn';
import { Button } from '@/shared/ui/button';
import { Input } from '@/shared/ui/input';
import { Label } from '@/shared/ui/label';
import { Separator } from '@/shared/ui/separator';
import { ExternalLink } from '../common/external-link';

export const OPENAI_PLATFORM = 'https://platform.openai.com';

export interface OnboardingScreenProps {
  apiKey: string;
  onApiKeyChange: (value: string) => void;
  /** Saves the key: the field's text at the moment Continue is pressed. */
  onSave: (key: string) => void;
  isSaving: boolean;
  /** Why the stored key could not be read, if it could not. */
  readError: unknown;
  onRetryRead: () => void;
}

interface Step {
  title: string;
  description: string;
  link?: { text: string; path: string; icon?: React.ReactNode };
}

const STEPS: Step[] = [
  {
    title: 'Sign up or log in to OpenAI',
    description: 'Visit the OpenAI platform and create an account or sign in with your existing credentials.',
    link: { text: 'Open OpenAI Platform', path: '/signup' },
  },
  {
    title: 'Add a payment method',
    description: 'Navigate to Billing and add a credit/debit card. Purchase at least $5 in credits to activate your API.',
    link: { text: 'Go to Billing', path: '/settings/organization/billing/overview', icon: <CreditCardIcon /> },
  },
  {
    title: 'Create your API key',
    description: 'Go to the API Keys section, click "Create new secret key", give it a name, and copy it immediately.',
    link: { text: 'Manage API Keys', path: '/api-keys', icon: <KeyRoundIcon /> },
  },
  {
    title: 'Paste your key above',
    description: 'Copy your API key and paste it in the field above. Click "Continue" to proceed.',
  },
];

function HowToSection() {
  return (
    <div className="flex flex-col gap-4 rounded-lg bg-muted p-4 text-sm" data-testid="how-to">
      <p className="font-medium">Follow these steps to create your OpenAI API key:</p>
      <ol className="flex flex-col gap-4">
        {STEPS.map((step, i) => (
          <li key={step.title} className="flex gap-3">
            <span className="flex size-6 shrink-0 items-center justify-center rounded-full bg-primary text-xs font-semibold text-primary-foreground">
              {i + 1}
            </span>
            <div className="flex flex-col gap-1">
              <p className="font-medium">{step.title}</p>
              <p className="text-muted-foreground">{step.description}</p>
              {step.link ? (
                <ExternalLink
                  href={OPENAI_PLATFORM + step.link.path}
                  className="inline-flex w-fit items-center gap-1 text-primary underline-offset-4 hover:underline [&_svg]:size-3.5"
                >
                  {step.link.icon}
                  {step.link.text}
                  <ExternalLinkIcon aria-hidden />
                </ExternalLink>
              ) : (
                <p className="flex items-center gap-1 text-amber-700 dark:text-amber-400 [&_svg]:size-3.5">
                  <ShieldCheckIcon aria-hidden />
                  Important: Your key will only be shown once. Save it securely!
                </p>
              )}
            </div>
          </li>
        ))}
      </ol>
      <Separator />
      <p>
        <span aria-hidden>💡 </span>
        <strong>Tip:</strong> Keep track of your usage in the OpenAI dashboard to manage costs effectively.
      </p>
    </div>
  );
}

export function OnboardingScreen({ apiKey, onApiKeyChange, onSave, isSaving, readError, onRetryRead }: OnboardingScreenProps) {
  const [howToOpen, setHowToOpen] = useState(false);
  const fieldId = useId();
  const canSave = !isSaving && apiKey.trim() !== '';
  // Read from the field itself: under load the click can be handled before
  // the last keystrokes have reached the state the screen renders from.
  const field = useRef<HTMLInputElement>(null);
  const save = () => {
    const key = field.current?.value ?? apiKey;
    if (!isSaving && key.trim() !== '') onSave(key);
  };
  return (
    // The screen scrolls in its own pane, as every page does, never the
    // document; the card's auto margins centre it while it fits and let its
    // top stay reachable when it does not.
    <div className="flex h-full overflow-y-auto p-6">
      <div
        className="m-auto flex w-full max-w-[672px] flex-col gap-6 rounded-xl border bg-card p-8 text-card-foreground shadow-lg"
        data-testid="onboarding-card"
      >
        <div className="flex flex-col items-center gap-3 text-center">
          <div className="flex size-14 items-center justify-center rounded-full bg-primary/10 text-primary [&_svg]:size-7">
            <KeyRoundIcon aria-hidden />
          </div>
          <h1 className="text-2xl font-semibold">Welcome to Quillo</h1>
          <p className="text-muted-foreground">Let's get you set up with your OpenAI API Key</p>
        </div>
        {readError ? (
          <div
            role="alert"
            className="flex items-center gap-3 rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm text-destructive"
          >
            <AlertCircleIcon className="size-4 shrink-0" aria-hidden />
            <span className="flex-1">Something went wrong trying to fetch the encrypted API Key</span>
            <Button variant="outline" size="sm" onClick={onRetryRead}>
              <RotateCwIcon aria-hidden />
              Try again
            </Button>
          </div>
        ) : null}
        <div className="flex flex-col gap-2">
          <Label htmlFor={fieldId}>OpenAI API Key</Label>
          <Input
            ref={field}
            id={fieldId}
            type="password"
            autoFocus
            autoComplete="off"
            spellCheck={false}
            placeholder="sk-proj-…"
            value={apiKey}
            onChange={(event) => onApiKeyChange(event.target.value)}
          />
          <p className="flex items-center gap-1.5 text-xs text-muted-foreground [&_svg]:size-3.5">
            <ShieldCheckIcon aria-hidden className="shrink-0" />
            Your API key is encrypted and stored securely on your device. It never leaves your computer.
          </p>
        </div>
        <Button variant="outline" className="w-full" aria-expanded={howToOpen} onClick={() => setHowToOpen((o) => !o)}>
          <KeyRoundIcon aria-hidden />
          How to Get Your OpenAI API Key
          <ChevronDownIcon aria-hidden className={cn('transition-transform', howToOpen && 'rotate-180')} />
        </Button>
        {howToOpen ? <HowToSection /> : null}
        <Button size="lg" className="w-full" disabled={!canSave} onClick={save}>
          {isSaving ? <Loader2Icon className="animate-spin" aria-hidden /> : <CheckCircle2Icon aria-hidden />}
          {isSaving ? 'Saving...' : 'Continue'}
        </Button>
        <p className="text-center text-xs text-muted-foreground">
          By continuing, you agree to securely store your API key on this device.
        </p>
      </div>
    </div>
  );
}
