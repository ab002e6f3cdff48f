"""Large bridge replies in the real program: the main page reads a list of
1,000 prompts (store.get) and creates one prompt on top of it with the bridge
calls the page's prompt store makes (the change written and saved over the
revision it holds, as the list kept plus the new record; a read of that
revision answered unchanged; tray entries). Each figure is the median of 20 runs, printed beside a reference
measured in the same page and run: JSON.parse of the reply's text.
Goals: the read under 4x the parse, the create under 30 ms.

Usage (inside a desktop session): bridge_replies.py QUILLO_BIN
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
import app_harness  # noqa: E402

PROMPTS = 1000
RUNS = 20
READ_GOAL_RATIO = 4
CREATE_GOAL_MS = 30

# The page's bridge module cannot be reached from outside the bundle; this is
# the same wire handling (the message and the reply as JSON text).
PAGE_SCRIPT = """
(async () => {
  const post = async (cmd, args) => {
    const message = args === undefined ? {cmd} : {cmd, args};
    const text = await window.webkit.messageHandlers.quillo.postMessage(JSON.stringify(message));
    const reply = JSON.parse(text);
    if (!reply.ok) throw new Error(reply.error);
    return reply.value ?? null;
  };
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = async (fn) => {
    await fn();  // warm-up
    const samples = [];
    for (let i = 0; i < RUNS; i++) {
      const start = performance.now();
      await fn();
      samples.push(performance.now() - start);
    }
    return median(samples);
  };
  const path = 'prompts.json';
  await post('store.load', {path, defaults: {prompts: []}});
  const first = await post('store.get', {path, key: 'prompts'});
  const text = JSON.stringify({ok: true, value: first});
  // The page's clock ticks in whole milliseconds: ten parses per sample.
  const parse = (await time(async () => { for (let i = 0; i < 10; i++) JSON.parse(text); })) / 10;
  const read = await time(() => post('store.get', {path, key: 'prompts'}));
  // What a page that holds the list reads while it is unchanged.
  const known = await time(() => post('store.get', {path, key: 'prompts', known: first.revision}));
  // The create's steps are timed too: they show where its time goes. As the
  // prompt store makes it: written over the revision it holds, unread; the
  // list shown read back as unchanged.
  const steps = {write: [], reread: [], tray: []};
  const step = async (name, fn) => {
    const start = performance.now();
    const value = await fn();
    steps[name].push(performance.now() - start);
    return value;
  };
  let n = 0;
  let held = first;
  const create = await time(async () => {
    const list = [...held.value];
    const now = Date.now();
    const record = {id: crypto.randomUUID(), name: `Bench ${n++}`, prompt: 'Fix the grammar.',
                    order: list.length, shortcut: null, provider: 'openai', model: 'gpt-5-mini',
                    showDiff: false, useSelectedText: true, createdAt: now, updatedAt: now};
    const pieces = [[0, list.length], {value: record}];
    list.push(record);
    const wrote = await step('write', () => post('store.compare_and_patch',
        {path, key: 'prompts', revision: held.revision, pieces, save: true}));
    if (!wrote.written) throw new Error('the list changed under the bench');
    held = {revision: wrote.revision, value: list};
    const again = await step('reread', () => post('store.get', {path, key: 'prompts', known: held.revision}));
    if (!again.unchanged) throw new Error('the re-read carried the list again');
    await step('tray', () => post('update_tray_prompts', {prompts: list.map(
        (p) => ({id: p.id, name: p.name, useSelectedText: p.useSelectedText}))}));
  });
  const count = (await post('store.get', {path, key: 'prompts'})).value.length;
  const stepMedians = Object.fromEntries(Object.entries(steps).map(([k, v]) => [k, median(v)]));
  return {parse, read, known, create, bytes: text.length, count, steps: stepMedians};
})()
"""


def prompts():
    return [{
        "id": f"00000000-0000-4000-8000-{i:012d}",
        "name": f"Prompt {i}",
        "prompt": f"Rewrite the text in style number {i}, keeping its meaning and its language.",
        "order": i,
        "shortcut": None,
        "provider": "openai",
        "model": "gpt-5-nano",
        "showDiff": i % 2 == 0,
        "useSelectedText": True,
        "createdAt": 1_700_000_000_000 + i,
        "updatedAt": 1_700_000_000_000 + i,
    } for i in range(PROMPTS)]


def program_with_prompts():
    """The program, not started yet, with the 1,000 prompts stored."""
    app = app_harness.RunningApp()
    store_dir = os.path.join(app.data_home, "app.quillo.desktop")
    os.makedirs(store_dir, mode=0o700)
    with open(os.path.join(store_dir, "prompts.json"), "w") as f:
        json.dump({"prompts": prompts()}, f, indent=2)
    return app


def main():
    app_harness.BINARY = sys.argv[1]
    app = program_with_prompts()
    try:
        app.start()
        outcome = app.page("main").run_async(PAGE_SCRIPT.replace("RUNS", str(RUNS)), timeout=300)
    finally:
        app.cleanup()
    if not outcome["ok"]:
        raise SystemExit(f"bench failed in the page: {outcome['error']}")
    r = outcome["value"]
    ratio = r["read"] / r["parse"]
    print(f"bridge replies, {PROMPTS} prompts ({r['bytes'] / 1024:.0f} KiB reply), "
          f"median of {RUNS} runs (real program)")
    print(f"  reference: JSON.parse of the reply text  {r['parse']:.2f} ms")
    print(f"  store.get of the list                    {r['read']:.2f} ms  ({ratio:.1f}x reference;"
          f" goal < {READ_GOAL_RATIO}x: {'met' if ratio < READ_GOAL_RATIO else 'NOT met'})")
    print(f"  store.get of the revision the page holds {r['known']:.2f} ms  (unchanged: no list sent)")
    print(f"  create one prompt on top                 {r['create']:.2f} ms  (goal < {CREATE_GOAL_MS} ms:"
          f" {'met' if r['create'] < CREATE_GOAL_MS else 'NOT met'})")
    print("    its steps: " + ", ".join(f"{k} {v:.2f} ms" for k, v in r["steps"].items()))
    print(f"  prompts stored at the end: {r['count']}")


if __name__ == "__main__":
    main()
