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

export const appInfoKeys = {
  version: () => ['appVersion'] as const,
};
