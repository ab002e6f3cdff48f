import { describe, expect, it } from 'vitest';
import { DEFAULT_MODEL, FALLBACK_MODEL, findModel, findModelById, MODELS, modelForEditor, modelForSubmit } from './model-catalogue';
import { rankModels } from './model-picker';

describe('model catalogue', () => {
  it('lists the five models in picker order, with nano as fallback and default', () => {
    expect(MODELS.map((m) => [m.label, m.name])).toEqual([
      ['GPT-5.1', 'gpt-5.1'],
      ['GPT-5', 'gpt-5'],
      ['GPT-5 mini', 'gpt-5-mini'],
      ['GPT-5 nano', 'gpt-5-nano'],
      ['GPT-4.1', 'gpt-4.1'],
    ]);
    expect(FALLBACK_MODEL.label).toBe('GPT-5 nano');
    expect(DEFAULT_MODEL).toBe(FALLBACK_MODEL);
  });

  it.each([
    ['openai', 'gpt-5', 'GPT-5'],
    ['openai', 'gpt-4o', undefined],
    ['anthropic', 'gpt-5', undefined],
  ])('looks up the pair (%s, %s)', (provider, model, label) => {
    expect(findModel(provider, model)?.label).toBe(label);
  });

  it('looks up by id alone', () => {
    expect(findModelById('gpt-4.1')?.label).toBe('GPT-4.1');
    expect(findModelById('GPT-4.1')).toBeUndefined();
  });

  it.each([
    ['openai', 'gpt-5-mini', 'gpt-5-mini', undefined],
    ['openai', 'gpt-4o', 'gpt-5-nano', 'Model "gpt-4o" is not available for openai. Using GPT-5 nano instead.'],
    ['mistral', 'gpt-5', 'gpt-5-nano', 'Model "gpt-5" is not available for mistral. Using GPT-5 nano instead.'],
  ])('a stored (%s, %s) opens and saves as %s', (provider, model, saved, warning) => {
    expect(modelForEditor(provider, model).name).toBe(saved);
    const submitted = modelForSubmit(provider, model);
    expect(submitted.entry.name).toBe(saved);
    expect(submitted.warning).toBe(warning);
  });
});

describe('model search', () => {
  it.each([
    ['', ['gpt-5.1', 'gpt-5', 'gpt-5-mini', 'gpt-5-nano', 'gpt-4.1']],
    ['nano', ['gpt-5-nano']],
    ['NaNo', ['gpt-5-nano']],
    ['g5m', ['gpt-5-mini']],
    ['gpt-5', ['gpt-5', 'gpt-5.1', 'gpt-5-mini', 'gpt-5-nano']],
    ['claude', []],
  ])('%j shows %j', (search, ids) => {
    expect(rankModels(search).map((m) => m.name)).toEqual(ids);
  });
});
