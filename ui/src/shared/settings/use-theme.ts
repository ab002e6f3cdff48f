import { useEffect } from 'react';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { listen } from '../bridge';
import { mutationKeys, themeKeys } from '../query-keys';
import { useSharedMutationState } from './shared-mutation';
import { DEFAULT_THEME, THEME_CHANGED_EVENT, ThemeStore, type Theme, type ThemeChangedPayload } from './theme-store';

export function useTheme() {
  const client = useQueryClient();
  const query = useQuery({ queryKey: themeKeys.current(), queryFn: () => ThemeStore.getInstance().getTheme() });

  // Another window changed the theme: take its value without a read.
  useEffect(() => {
    let stop: (() => Promise<void>) | undefined;
    let cancelled = false;
    listen<ThemeChangedPayload | null>(THEME_CHANGED_EVENT, ({ payload }) => {
      const theme = payload?.theme;
      if (typeof theme !== 'string' || theme === '') return;
      // A read still in flight holds the older value; it must not land after this one.
      void client
        .cancelQueries({ queryKey: themeKeys.current() })
        .then(() => client.setQueryData(themeKeys.current(), theme));
    }).then(
      (unlisten) => {
        if (cancelled) void unlisten();
        else stop = unlisten;
      },
      (reason: unknown) => console.error('Failed to listen for theme changes:', reason),
    );
    return () => {
      cancelled = true;
      void stop?.();
    };
  }, [client]);

  const change = useMutation({
    mutationKey: mutationKeys.theme(),
    scope: { id: 'theme.json' },
    mutationFn: (theme: Theme) => ThemeStore.getInstance().setTheme(theme),
    onSuccess: (_none, theme) => client.setQueryData(themeKeys.current(), theme),
  });

  const shared = useSharedMutationState(mutationKeys.theme());
  return {
    theme: query.data ?? DEFAULT_THEME,
    isLoading: query.isLoading,
    isError: query.isError,
    error: query.error,
    refetch: query.refetch,
    setTheme: change.mutate,
    setThemeAsync: change.mutateAsync,
    isSettingTheme: shared.isPending,
    isSetThemeError: shared.isError,
    setThemeError: shared.error,
    isSetThemeSuccess: shared.isSuccess,
  };
}
