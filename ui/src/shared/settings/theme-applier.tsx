import { createContext, useContext, useLayoutEffect, useSyncExternalStore, type ReactNode } from 'react';
import { useTheme } from './use-theme';

export type EffectiveTheme = string;

const DARK_QUERY = '(prefers-color-scheme: dark)';

const systemPrefersDark = (): boolean => window.matchMedia?.(DARK_QUERY).matches ?? false;

/** "system" follows the desktop's appearance; any other value is used as it is. */
export function resolveTheme(theme: string, prefersDark: boolean): EffectiveTheme {
  return theme === 'system' ? (prefersDark ? 'dark' : 'light') : theme;
}

// What this document painted last, so an unusual stored value ("sepia") is
// taken off again when the theme changes.
let painted: string | undefined;

export function paintTheme(root: HTMLElement, effective: EffectiveTheme): void {
  root.classList.remove('light', 'dark');
  if (painted) root.classList.remove(painted);
  try {
    root.classList.add(effective);
    painted = effective;
  } catch (reason) {
    // Not usable as a class name (blank or spaced); keep the attribute only.
    console.error(`Failed to apply theme "${effective}":`, reason);
    painted = undefined;
  }
  root.dataset.theme = effective;
}

function usePrefersDark(follow: boolean): boolean {
  return useSyncExternalStore(
    (changed) => {
      if (!follow || !window.matchMedia) return () => {};
      const media = window.matchMedia(DARK_QUERY);
      media.addEventListener('change', changed);
      return () => media.removeEventListener('change', changed);
    },
    systemPrefersDark,
  );
}

const EffectiveThemeContext = createContext<EffectiveTheme>('light');

/** The theme painted on the document right now ("light", "dark" or a stored value). */
export function useEffectiveTheme(): EffectiveTheme {
  return useContext(EffectiveThemeContext);
}

/** Paints the root element from the stored theme and keeps it painted. */
export function ThemeApplier({ children }: { children: ReactNode }) {
  const { theme } = useTheme();
  const prefersDark = usePrefersDark(theme === 'system');
  const effective = resolveTheme(theme, prefersDark);
  useLayoutEffect(() => paintTheme(document.documentElement, effective), [effective]);
  return <EffectiveThemeContext.Provider value={effective}>{children}</EffectiveThemeContext.Provider>;
}
