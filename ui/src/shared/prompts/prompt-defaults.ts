/** What a prompt record gets for each field it lacks (timestamps aside). */
export const PROMPT_DEFAULTS = {
  name: 'Untitled Prompt',
  prompt: '',
  shortcut: null,
  provider: 'openai',
  model: 'gpt-5-nano',
  showDiff: false,
  useSelectedText: true,
} as const;
