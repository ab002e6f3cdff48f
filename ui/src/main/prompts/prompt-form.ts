import { z } from 'zod';
import { DEFAULT_MODEL, modelForEditor, PROVIDERS } from '@/shared/models/model-catalogue';
import { PROMPT_DEFAULTS } from '@/shared/prompts/prompt-defaults';
import type { Prompt } from '@/shared/prompts/prompt-types';

/** The editor's seven values; anything else in a form is dropped on submit. */
export const promptFormSchema = z.object({
  name: z.string().trim().min(1, 'Name is required'),
  prompt: z.string().trim().min(1, 'Prompt cannot be empty'),
  // A choice cleared in the picker leaves no model at all.
  model: z.string({ error: 'Invalid input' }),
  provider: z.enum(PROVIDERS),
  shortcut: z.string().nullable().optional(),
  showDiff: z.boolean(),
  useSelectedText: z.boolean(),
});

export type PromptFormInput = z.input<typeof promptFormSchema>;
export type PromptFormValues = z.output<typeof promptFormSchema>;

/** What the editor starts with: the record's values, or a new prompt's. */
export function startingValues(prompt?: Prompt): PromptFormInput {
  if (!prompt) {
    return {
      name: PROMPT_DEFAULTS.name,
      prompt: '',
      model: DEFAULT_MODEL.name,
      provider: DEFAULT_MODEL.provider as PromptFormInput['provider'],
      shortcut: '',
      showDiff: false,
      useSelectedText: true,
    };
  }
  const entry = modelForEditor(String(prompt.provider ?? ''), String(prompt.model ?? ''));
  return {
    name: typeof prompt.name === 'string' ? prompt.name : PROMPT_DEFAULTS.name,
    prompt: typeof prompt.prompt === 'string' ? prompt.prompt : '',
    model: entry.name,
    provider: entry.provider as PromptFormInput['provider'],
    shortcut: typeof prompt.shortcut === 'string' ? prompt.shortcut : '',
    showDiff: typeof prompt.showDiff === 'boolean' ? prompt.showDiff : false,
    useSelectedText: typeof prompt.useSelectedText === 'boolean' ? prompt.useSelectedText : true,
  };
}

/** The preview of what is sent: the prompt as typed and the captured text's place. */
export const previewText = (prompt: string): string => `${prompt === '' ? '…' : prompt}\n{clipboard}`;
