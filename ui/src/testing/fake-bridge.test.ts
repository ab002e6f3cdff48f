// The fake stands in for the native store service in every other test, so
// it has to keep the service's rules.
import { describe, expect, it } from 'vitest';
import { openFreshDocument, openDocument } from './documents';

const loadBridge = () => import('@/shared/bridge');

describe('fake store service', () => {
  it('starts a missing file from its defaults without writing it, and tells absent from null', async () => {
    const { backend, modules: bridge } = await openFreshDocument('main', loadBridge);
    await bridge.invoke('store.load', { path: 'a.json', defaults: { k: null } });
    await expect(bridge.invoke('store.get', { path: 'a.json', key: 'k' })).resolves.toEqual({ exists: true, value: null });
    await expect(bridge.invoke('store.get', { path: 'a.json', key: 'x' })).resolves.toEqual({ exists: false, value: null });
    expect(backend.files.has('a.json')).toBe(false);
  });

  it.each([
    ['not JSON', '{"prompts": [', /not valid JSON/],
    ['an array', '[1, 2]', /not an object/],
    ['empty', '', /not valid JSON/],
  ])('refuses a file that is %s and leaves it as it was', async (_case, text, error) => {
    const { backend, modules: bridge } = await openFreshDocument('main', loadBridge);
    backend.writeFileText('b.json', text);
    await expect(bridge.invoke('store.load', { path: 'b.json' })).rejects.toMatch(error);
    await expect(bridge.invoke('store.save', { path: 'b.json' })).rejects.toBe('Store not loaded: b.json');
    expect(backend.files.get('b.json')).toBe(text);
  });

  it('refuses names with path separators', async () => {
    const { modules: bridge } = await openFreshDocument('main', loadBridge);
    await expect(bridge.invoke('store.load', { path: '../x.json' })).rejects.toMatch(/Invalid store name/);
  });

  it('keeps one copy per path for every document', async () => {
    const { backend, modules: main } = await openFreshDocument('main', loadBridge);
    const { modules: prompt } = await openDocument(backend, 'prompt', loadBridge);
    await main.invoke('store.load', { path: 's.json', defaults: { v: 1 } });
    await prompt.invoke('store.load', { path: 's.json', defaults: { v: 2 } });
    await prompt.invoke('store.set', { path: 's.json', key: 'v', value: 3 });
    await expect(main.invoke('store.get', { path: 's.json', key: 'v' })).resolves.toEqual({ exists: true, value: 3 });
  });
});
