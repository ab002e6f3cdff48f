import { useId, useRef, useState } from 'react';
import { AlertCircleIcon, Loader2Icon } from 'lucide-react';
import { invoke, rejectionText } from '@/shared/bridge';
import { DELETE_KEY_TEXTS, SAVE_KEY_TEXTS } from '@/shared/settings/api-key';
import { baseUrlProblem, normaliseBaseUrl } from '@/shared/settings/base-url';
import { useApiKey } from '@/shared/settings/use-api-key';
import { useSettings } from '@/shared/settings/use-settings';
import { Button } from '@/shared/ui/button';
import { Input } from '@/shared/ui/input';
import { Label } from '@/shared/ui/label';
import { Separator } from '@/shared/ui/separator';
import { Switch } from '@/shared/ui/switch';
import { withPendingToast } from '../common/pending-toast';
import { readableFailure } from './api-errors';
import { useSyncedDraft } from '../common/use-synced-draft';
import { ErrorLine, NoteLine, SettingRow, SettingsCard } from './settings-card';

/** The smallest request that proves the address and the key work. */
export const CONNECTION_TEST = { model: 'gpt-5-nano', promptTemplate: 'Reply with the single word OK.', text: 'ping' };

function ApiKeyRows() {
  const { apiKey, isLoading, isError, saveApiKey, isSavingApiKey, deleteApiKey, isDeletingApiKey } = useApiKey('openai');
  // One entry per provider; "openai" is the only one.
  const [openaiInput, setOpenaiInput] = useSyncedDraft(apiKey, (key) => key ?? '');
  const input = { openai: openaiInput };
  const id = useId();
  // Saved as the field holds it when the button is pressed, not as the
  // state last rendered: a click can overtake the last keystrokes.
  const field = useRef<HTMLInputElement>(null);
  const save = () => {
    const key = field.current?.value ?? input.openai;
    if (key !== '') void withPendingToast(saveApiKey(key), SAVE_KEY_TEXTS);
  };
  return (
    <>
      {isLoading ? (
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <Loader2Icon className="size-4 animate-spin" aria-hidden />
          Loading...
        </p>
      ) : null}
      {isError ? (
        <div role="alert" className="flex items-center gap-2 rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm text-destructive">
          <AlertCircleIcon className="size-4 shrink-0" aria-hidden />
          Something went wrong trying to fetch the encrypted API Key
        </div>
      ) : null}
      <div className="flex flex-col gap-2">
        <Label htmlFor={id}>OpenAI API Key</Label>
        <Input
          ref={field}
          id={id}
          type="password"
          autoComplete="off"
          spellCheck={false}
          placeholder="sk-proj-…"
          disabled={isLoading}
          value={input.openai}
          onChange={(event) => setOpenaiInput(event.target.value)}
        />
        <p className="text-sm text-muted-foreground">Your API key is encrypted and stored securely</p>
      </div>
      <div className="flex gap-2">
        <Button disabled={isSavingApiKey || input.openai === ''} onClick={save}>
          {isSavingApiKey ? 'Saving...' : 'Save API Key'}
        </Button>
        <Button variant="destructive" disabled={isDeletingApiKey} onClick={() => void withPendingToast(deleteApiKey(), DELETE_KEY_TEXTS)}>
          {isDeletingApiKey ? 'Deleting...' : 'Delete API Key'}
        </Button>
      </div>
    </>
  );
}

type TestOutcome = { ok: true; text: string } | { ok: false; text: string };

function BaseUrlRow() {
  const { settings, isLoading, updateSettingAsync, isUpdatingSetting } = useSettings();
  const { apiKey } = useApiKey('openai');
  const stored = String(settings.OPENAI_BASE_URL);
  const [text, setText] = useSyncedDraft(stored, (value) => value);
  const [problem, setProblem] = useState<string | null>(null);
  const [testing, setTesting] = useState(false);
  const [outcome, setOutcome] = useState<TestOutcome | null>(null);
  const id = useId();

  /** Stores the typed address when it is allowed; false (with the reason shown) when not. */
  const store = async (): Promise<boolean> => {
    const reason = baseUrlProblem(text);
    setProblem(reason);
    if (reason) return false;
    const next = normaliseBaseUrl(text);
    if (next !== stored) await updateSettingAsync({ key: 'OPENAI_BASE_URL', value: next });
    setText(next);
    return true;
  };

  const test = async () => {
    setOutcome(null);
    setTesting(true);
    try {
      if (!(await store())) return;
      if (!apiKey) {
        setOutcome({ ok: false, text: 'No API key is stored.' });
        return;
      }
      const answer = await invoke('generate_llm', { apiKey, ...CONNECTION_TEST });
      setOutcome({ ok: true, text: answer.text });
    } catch (error) {
      setOutcome({ ok: false, text: readableFailure(error) });
    } finally {
      setTesting(false);
    }
  };

  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id}>API base URL</Label>
      {/* The buttons go below the field when the window is too narrow for all three. */}
      <div className="flex flex-wrap gap-2">
        <Input
          id={id}
          className="min-w-64 flex-1 basis-64"
          value={text}
          disabled={isLoading}
          spellCheck={false}
          aria-invalid={problem !== null}
          aria-describedby={`${id}-note`}
          onChange={(event) => {
            setText(event.target.value);
            setProblem(null);
            // The last test's answer was about the address before this edit.
            setOutcome(null);
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter') void store().catch((error) => setProblem(rejectionText(error)));
          }}
        />
        <Button
          variant="outline"
          disabled={isLoading || isUpdatingSetting || text.trim() === stored}
          onClick={() => void store().catch((error) => setProblem(rejectionText(error)))}
        >
          Save
        </Button>
        <Button variant="outline" disabled={isLoading || testing} onClick={() => void test()}>
          {testing ? <Loader2Icon className="animate-spin" aria-hidden /> : null}
          Test connection
        </Button>
      </div>
      <p className="text-sm text-muted-foreground" id={`${id}-note`}>
        An OpenAI-compatible server. https:// is required, except for a server on this computer.
      </p>
      {problem ? <ErrorLine>{problem}</ErrorLine> : null}
      {outcome ? (
        outcome.ok ? (
          <p className="text-sm text-green-700 dark:text-green-400" data-testid="connection-answer">
            Connected. The model answered: {outcome.text}
          </p>
        ) : (
          <ErrorLine>{outcome.text}</ErrorLine>
        )
      ) : null}
    </div>
  );
}

function StreamingRow() {
  const { settings, isLoading, updateSetting, isUpdatingSetting, isUpdateSettingError, updateSettingError } = useSettings();
  return (
    <SettingRow
      label="Streaming responses"
      help="Stream partial results when available. Disable this if you prefer to wait for the full response or your account/API key does not support streaming (this can happen, for example, if your organization is not verified)."
      control={
        <Switch
          aria-label="Toggle OpenAI streaming responses"
          checked={settings.OPENAI_STREAMING_ENABLED === true}
          disabled={isLoading || isUpdatingSetting}
          onCheckedChange={(value) => updateSetting({ key: 'OPENAI_STREAMING_ENABLED', value })}
        />
      }
    >
      {isUpdateSettingError ? (
        <ErrorLine>
          {updateSettingError == null ? 'Failed to update streaming preference. Please try again.' : rejectionText(updateSettingError)}
        </ErrorLine>
      ) : null}
      {isUpdatingSetting ? <NoteLine>Saving preference…</NoteLine> : null}
    </SettingRow>
  );
}

export function ApiCard() {
  return (
    <SettingsCard title="API Configuration" description="Manage your API keys securely">
      <ApiKeyRows />
      <Separator />
      <BaseUrlRow />
      <Separator />
      <StreamingRow />
    </SettingsCard>
  );
}
