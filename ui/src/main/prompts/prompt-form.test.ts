import { describe, expect, it } from 'vitest';
import type { Prompt } from '@/shared/prompts/prompt-types';
import { previewText, promptFormSchema, startingValues } from './prompt-form';

const valid = startingValues();

describe('prompt editor validation', () => {
  it.each([
    ['blank name', { name: '   ' }, { name: 'Name is required' }],
    ['empty prompt', { prompt: '' }, { prompt: 'Prompt cannot be empty' }],
    ['blank prompt', { prompt: ' \n\t ' }, { prompt: 'Prompt cannot be empty' }],
    ['model cleared in the picker', { model: undefined }, { model: 'Invalid input' }],
    ['unknown provider', { provider: 'anthropic' }, { provider: expect.any(String) }],
    ['both texts missing', { name: '', prompt: '' }, { name: 'Name is required', prompt: 'Prompt cannot be empty' }],
  ])('%s', (_case, change, messages) => {
    const result = promptFormSchema.safeParse({ ...valid, prompt: 'Fix it', ...change });
    expect(result.success).toBe(false);
    const found = Object.fromEntries(result.error!.issues.map((i) => [String(i.path[0]), i.message]));
    expect(found).toEqual(messages);
  });

  it('hands on the seven values trimmed, and nothing else', () => {
    const result = promptFormSchema.parse({
      ...valid,
      name: '  Translate  ',
      prompt: ' Into English. ',
      shortcut: null,
      extra: 'dropped',
    });
    expect(result).toEqual({
      name: 'Translate',
      prompt: 'Into English.',
      model: 'gpt-5-nano',
      provider: 'openai',
      shortcut: null,
      showDiff: false,
      useSelectedText: true,
    });
  });
});

describe('editor starting values', () => {
  it('maps a record with an unknown model to the default entry, and fills what it lacks', () => {
    const record = { id: 'a', provider: 'openai', model: 'gpt-4o', shortcut: null, order: 0 } as unknown as Prompt;
    expect(startingValues(record)).toEqual({
      name: 'Untitled Prompt',
      prompt: '',
      model: 'gpt-5-nano',
      provider: 'openai',
      shortcut: '',
      showDiff: false,
      useSelectedText: true,
    });
  });

  it.each([
    ['Fix the grammar.', 'Fix the grammar.\n{clipboard}'],
    ['', '…\n{clipboard}'],
    ['  spaced ', '  spaced \n{clipboard}'],
  ])('preview of %j', (text, preview) => {
    expect(previewText(text)).toBe(preview);
  });
});
