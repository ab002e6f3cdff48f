// Cache keys of the document's query cache, one small factory per item so a
// key is spelled in one place.
export const promptKeys = {
  all: () => ['prompts'] as const,
};

export const settingsKeys = {
  all: () => ['settings'] as const,
};

export const themeKeys = {
  current: () => ['theme'] as const,
};

export const apiKeyKeys = {
  provider: (provider: string) => ['apiKey', provider] as const,
};

export const globalShortcutKeys = {
  current: () => ['global-shortcut'] as const,
};

export const trayHostKeys = {
  present: () => ['tray-host'] as const,
};

export const shortcutModeKeys = {
  current: () => ['shortcut-mode'] as const,
};

export const appInfoKeys = {
  version: () => ['appVersion'] as const,
};

export const autostartKeys = {
  enabled: () => ['autostart'] as const,
};

export const permissionKeys = {
  accessibility: () => ['permissions', 'accessibility'] as const,
};

// Changes share a key per item, so every control of one item sees one
// pending state (a second click cannot start a racing write).
export const mutationKeys = {
  settings: () => ['settings', 'update'] as const,
  theme: () => ['theme', 'update'] as const,
  globalShortcut: () => ['global-shortcut', 'update'] as const,
  apiKeySave: (provider: string) => ['apiKey', provider, 'save'] as const,
  apiKeyDelete: (provider: string) => ['apiKey', provider, 'delete'] as const,
  autostart: () => ['autostart', 'update'] as const,
};
