import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { mutationKeys } from '@/shared/query-keys';
import type { Updater } from '../updates/use-updater';
import { ApiCard } from './api-card';
import { DangerZoneCard, PermissionsCard, SupportCard } from './other-cards';
import { ShortcutsCard } from './shortcuts-card';
import { SystemCard } from './system-card';
import { TerminalsCard } from './terminals-card';

/**
 * Outcomes of earlier visits belong to those visits: every visit starts with
 * no error line. Changes still running stay, so their pending state shows.
 */
function useFreshChangeState() {
  const client = useQueryClient();
  useState(() => {
    const cache = client.getMutationCache();
    for (const key of [mutationKeys.settings(), mutationKeys.theme(), mutationKeys.globalShortcut()]) {
      for (const mutation of cache.findAll({ mutationKey: key })) {
        if (mutation.state.status !== 'pending') cache.remove(mutation);
      }
    }
    return null;
  });
}

/** `updater` is the window's one updater: its dialog is the window's, not the page's. */
export function SettingsPage({ updater }: { updater: Updater }) {
  useFreshChangeState();
  return (
    <div className="flex flex-col gap-8">
      <h1 className="text-2xl font-semibold">Settings</h1>
      <SystemCard updater={updater} />
      <ShortcutsCard />
      <TerminalsCard />
      <ApiCard />
      <PermissionsCard />
      <SupportCard />
      <DangerZoneCard />
    </div>
  );
}
