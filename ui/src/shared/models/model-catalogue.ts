import { PROMPT_DEFAULTS } from '../prompts/prompt-defaults';

export interface ModelEntry {
  label: string;
  /** The model id sent to the core and stored in a prompt's "model". */
  name: string;
  description: string;
  provider: string;
}

export const PROVIDERS = ['openai'] as const;

/** In picker order; the first entry is the prompt window's starting choice. */
export const MODELS: readonly ModelEntry[] = [
  { label: 'GPT-5.1', name: 'gpt-5.1', description: 'The best model for coding and agentic tasks', provider: 'openai' },
  {
    label: 'GPT-5',
    name: 'gpt-5',
    description: 'Previous intelligent reasoning model for coding and agentic tasks',
    provider: 'openai',
  },
  {
    label: 'GPT-5 mini',
    name: 'gpt-5-mini',
    description: 'A faster, cost-efficient version of GPT-5 for well-defined tasks',
    provider: 'openai',
  },
  {
    label: 'GPT-5 nano',
    name: 'gpt-5-nano',
    description: 'Fastest, most cost-efficient version of GPT-5',
    provider: 'openai',
  },
  { label: 'GPT-4.1', name: 'gpt-4.1', description: 'Smartest non-reasoning model', provider: 'openai' },
];

export function findModel(provider: string, name: string): ModelEntry | undefined {
  return MODELS.find((m) => m.provider === provider && m.name === name);
}

export function findModelById(name: string): ModelEntry | undefined {
  return MODELS.find((m) => m.name === name);
}

export const FALLBACK_MODEL: ModelEntry = findModelById('gpt-5-nano') ?? MODELS[0]!;

/** What a new prompt starts with: the prompt defaults' pair, if the catalogue has it. */
export const DEFAULT_MODEL: ModelEntry =
  findModel(PROMPT_DEFAULTS.provider, PROMPT_DEFAULTS.model) ?? FALLBACK_MODEL;

/** The entry the editor shows for a stored pair; unknown pairs show the default silently. */
export function modelForEditor(provider: string, model: string): ModelEntry {
  return findModel(provider, model) ?? DEFAULT_MODEL;
}

/** The pair a submitted prompt is saved with, and the warning when it had to change. */
export function modelForSubmit(provider: string, model: string): { entry: ModelEntry; warning?: string } {
  const entry = findModel(provider, model);
  if (entry) return { entry };
  return {
    entry: FALLBACK_MODEL,
    warning: `Model "${model}" is not available for ${provider}. Using ${FALLBACK_MODEL.label} instead.`,
  };
}
