// The fake stands in for the native store service in every other test, so
// it has to keep the service's rules.
import { describe, expect, it } from 'vitest';
import { openFreshDocument, openDocument } from './documents';
import { CORRUPT_STORE_TEXT, KEYRING_UNAVAILABLE, NATIVE_ERRORS } from './native-errors';

const loadBridge = () => import('@/shared/bridge');

describe('fake store service', () => {
  it('starts a missing file from its defaults without writing it, and tells absent from null', async () => {
    const { backend, modules: bridge } = await openFreshDocument('main', loadBridge);
    await bridge.invoke('store.load', { path: 'a.json', defaults: { k: null } });
    await expect(bridge.invoke('store.get', { path: 'a.json', key: 'k' })).resolves.toMatchObject({ exists: true, value: null });
    await expect(bridge.invoke('store.get', { path: 'a.json', key: 'x' })).resolves.toMatchObject({ exists: false, value: null });
    expect(backend.files.has('a.json')).toBe(false);
  });

  it.each([
    ['not JSON', CORRUPT_STORE_TEXT, /not valid JSON/],
    ['an array', '[1, 2]', /the top level is an array, not an object/],
    ['empty', '', /the file is empty/],
  ])('refuses a file that is %s, every later operation on it too, and leaves it as it was', async (_case, text, error) => {
    const { backend, modules: bridge } = await openFreshDocument('main', loadBridge);
    backend.writeFileText('b.json', text);
    const failed = NATIVE_ERRORS.store_load_failed('b.json', text);
    expect(failed).toMatch(error);
    await expect(bridge.invoke('store.load', { path: 'b.json' })).rejects.toBe(failed);
    await expect(bridge.invoke('store.set', { path: 'b.json', key: 'k', value: 1 })).rejects.toBe(failed);
    await expect(bridge.invoke('store.save', { path: 'b.json' })).rejects.toBe(failed);
    expect(backend.files.get('b.json')).toBe(text);
  });

  it('keeps one copy per path for every document', async () => {
    const { backend, modules: main } = await openFreshDocument('main', loadBridge);
    const { modules: prompt } = await openDocument(backend, 'prompt', loadBridge);
    await main.invoke('store.load', { path: 's.json', defaults: { v: 1 } });
    await prompt.invoke('store.load', { path: 's.json', defaults: { v: 2 } });
    await prompt.invoke('store.set', { path: 's.json', key: 'v', value: 3 });
    await expect(main.invoke('store.get', { path: 's.json', key: 'v' })).resolves.toMatchObject({ exists: true, value: 3 });
  });

  it('answers a read of a known revision as unchanged, and writes only over the revision read', async () => {
    const { modules: bridge } = await openFreshDocument('main', loadBridge);
    const path = 'v.json';
    const get = (key: string, known?: number) => bridge.invoke('store.get', { path, key, known });
    await bridge.invoke('store.load', { path, defaults: { list: [1] } });
    const first = await get('list');
    await expect(get('list', first.revision)).resolves.toEqual({ exists: true, value: null, revision: first.revision, unchanged: true });
    await bridge.invoke('store.set', { path, key: 'other', value: 1 });
    await expect(get('list', first.revision)).resolves.toMatchObject({ unchanged: true });

    const cas = (revision: number, value: unknown) =>
      bridge.invoke('store.compare_and_set', { path, key: 'list', expected: { revision }, value });
    const wrote = await cas(first.revision, [2]);
    expect(wrote).toMatchObject({ written: true });
    await expect(cas(first.revision, [3])).resolves.toEqual({ written: false, revision: wrote.revision });
    await expect(get('list', first.revision)).resolves.toEqual({ exists: true, value: [2], revision: wrote.revision, unchanged: false });
    await bridge.invoke('store.clear', { path });
    await expect(get('list', wrote.revision)).resolves.toMatchObject({ exists: false, unchanged: false });
    await expect(cas(-1, [4])).rejects.toBe(NATIVE_ERRORS.store_bad_expectation());
  });

  it('reads the file again on a later load, unless the copy holds unsaved changes', async () => {
    const { backend, modules: bridge } = await openFreshDocument('main', loadBridge);
    const value = async () => (await bridge.invoke('store.get', { path: 'r.json', key: 'v' })).value;
    backend.writeFileText('r.json', CORRUPT_STORE_TEXT);
    await expect(bridge.invoke('store.load', { path: 'r.json' })).rejects.toMatch(/not valid JSON/);
    backend.writeFile('r.json', { v: 'repaired' });
    await bridge.invoke('store.load', { path: 'r.json' });
    expect(await value()).toBe('repaired');

    backend.writeFile('r.json', { v: 'edited outside' });
    await bridge.invoke('store.load', { path: 'r.json' });
    expect(await value()).toBe('edited outside');

    await bridge.invoke('store.set', { path: 'r.json', key: 'v', value: 'mine' });
    backend.writeFile('r.json', { v: 'edited again' });
    await bridge.invoke('store.load', { path: 'r.json' });
    expect(await value()).toBe('mine');
    await bridge.invoke('store.save', { path: 'r.json' });
    backend.writeFile('r.json', { v: 'after the save' });
    await bridge.invoke('store.load', { path: 'r.json' });
    expect(await value()).toBe('after the save');
  });

  it('answers a failed save with the store\'s words and keeps the file', async () => {
    const { backend, modules: bridge } = await openFreshDocument('main', loadBridge);
    backend.writeFile('s.json', { v: 1 });
    await bridge.invoke('store.load', { path: 's.json' });
    await bridge.invoke('store.set', { path: 's.json', key: 'v', value: 2 });
    backend.saveFailure = 'No space left on device';
    await expect(bridge.invoke('store.save', { path: 's.json' })).rejects.toBe('Failed to save s.json: No space left on device');
    expect(backend.readFile('s.json')).toEqual({ v: 1 });
  });

  it.each([['../x.json'], ['notes.txt'], ['x'.repeat(200) + '.json']])('refuses the store name %s', async (path) => {
    const { modules: bridge } = await openFreshDocument('main', loadBridge);
    await expect(bridge.invoke('store.load', { path })).rejects.toBe(NATIVE_ERRORS.store_invalid_name(path));
    await expect(bridge.invoke('store.keys', { path })).rejects.toBe(NATIVE_ERRORS.store_invalid_name(path));
  });
});

describe('fake keyring', () => {
  it('fails every call while unavailable, and only saves while locked', async () => {
    const { backend, modules: bridge } = await openFreshDocument('main', loadBridge);
    const item = { service: 's', account: 'a' };
    backend.setPassword('s', 'a', 'kept');
    backend.keyringUnavailable();
    for (const call of [
      () => bridge.invoke('keyring.get_password', item),
      () => bridge.invoke('keyring.set_password', { ...item, password: 'p' }),
      () => bridge.invoke('keyring.delete_password', item),
    ]) {
      await expect(call()).rejects.toBe(KEYRING_UNAVAILABLE);
    }
    backend.keyringLocked();
    await expect(bridge.invoke('keyring.set_password', { ...item, password: 'p' })).rejects.toBe(
      NATIVE_ERRORS.keyring_no_usable_collection(),
    );
    await expect(bridge.invoke('keyring.get_password', item)).resolves.toBe('kept');
    backend.keyringFault = undefined;
    await bridge.invoke('keyring.set_password', { ...item, password: 'p' });
    await expect(bridge.invoke('keyring.get_password', item)).resolves.toBe('p');
  });
});

describe('fake dispatcher', () => {
  it('refuses calls with the native texts', async () => {
    const { modules: bridge } = await openFreshDocument('prompt', loadBridge);
    await expect(bridge.invoke('updater.check')).rejects.toBe(NATIVE_ERRORS.not_permitted('updater.check', 'prompt'));
    const invokeAny = bridge.invoke as (cmd: string, args?: object) => Promise<unknown>;
    await expect(invokeAny('no.such_command')).rejects.toBe(NATIVE_ERRORS.unknown_command('no.such_command'));
    await expect(invokeAny('store.get', { path: 'a.json' })).rejects.toBe(NATIVE_ERRORS.missing_argument('store.get', 'key'));
    await expect(invokeAny('store.get', { path: 'a.json', key: 1.5 })).rejects.toBe(
      NATIVE_ERRORS.wrong_type('store.get', 'key', 'string', 1.5),
    );
    await expect(invokeAny('stream_llm', { apiKey: '', model: '', promptTemplate: '', text: '', onMessage: {} })).rejects.toBe(
      NATIVE_ERRORS.wrong_type('stream_llm', 'onMessage', 'channel', {}),
    );
  });

});
