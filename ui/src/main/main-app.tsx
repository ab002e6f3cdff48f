import { useEffect, useRef } from 'react';
import { SAVE_KEY_TEXTS } from '@/shared/settings/api-key';
import { useApiKey } from '@/shared/settings/use-api-key';
import { useSettings } from '@/shared/settings/use-settings';
import { withPendingToast } from './common/pending-toast';
import { useSyncedDraft } from './common/use-synced-draft';
import { OnboardingScreen } from './onboarding/onboarding-screen';
import { LoadingScreen } from './shell/loading-screen';
import { MainLayout } from './shell/main-layout';
import { useUpdater } from './updates/use-updater';

export type Screen = 'loading' | 'onboarding' | 'main';

/** Which screen the window shows for the state of the stored key. */
export function chooseScreen(isLoading: boolean, apiKey: string | null): Screen {
  if (isLoading) return 'loading';
  return apiKey !== null && apiKey.trim() !== '' ? 'main' : 'onboarding';
}

export function MainApp() {
  const { apiKey, isLoading, error, refetch, saveApiKey, isSavingApiKey } = useApiKey('openai');
  const { isLoading: settingsLoading } = useSettings();
  const updater = useUpdater();
  const [keyInput, setKeyInput] = useSyncedDraft(apiKey, (key) => key ?? '');

  // Once per document, whatever screen is up; a found update waits for the main layout.
  const checked = useRef(false);
  const { checkForUpdates } = updater;
  useEffect(() => {
    if (settingsLoading || checked.current) return;
    checked.current = true;
    void checkForUpdates({ silent: true });
  }, [settingsLoading, checkForUpdates]);

  const screen = chooseScreen(isLoading, apiKey);
  if (screen === 'loading') return <LoadingScreen />;
  if (screen === 'main') return <MainLayout updater={updater} />;
  return (
    <OnboardingScreen
      apiKey={keyInput}
      onApiKeyChange={setKeyInput}
      onSave={(key) => void withPendingToast(saveApiKey(key), SAVE_KEY_TEXTS)}
      isSaving={isSavingApiKey}
      readError={error}
      onRetryRead={() => void refetch()}
    />
  );
}
