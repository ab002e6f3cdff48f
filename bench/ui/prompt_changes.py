"""Prompt changes in the real program, made by the page's own prompt store
through the Prompts page's buttons (not a copy of its bridge calls), on top
of 1,000 stored prompts: create (the editor's "Create Prompt"), reorder
("Move down" on the first card) and delete ("Delete" on the first card).

Two figures per change: the store's own time, from the User Timing entry it
leaves ("quillo:prompt-<kind>": the list written and saved), and the
time from the button's click to the list on screen showing the change.
Goal: each change of the store under 30 ms.

Changes are clicked at a person's quickest pace (PACE_MS apart, 300 by
default), so each figure is one change and not the queue behind the one
before: the previous change's trailing work (its fresh read of the list,
its notification coming in) shares the page's one thread. PACE_MS=0 clicks
the next change as soon as the list shows the last. The first WARMUP (3)
changes of each kind are made but not counted: they also compile the code
they run, which a page does once.

Run inside scripts/with-desktop.sh:
  bench/python.sh bench/ui/prompt_changes.py build/quillo
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import app_harness  # noqa: E402
from bridge_replies import program_with_prompts  # noqa: E402
from figures import load_average, summary  # noqa: E402

RUNS = int(os.environ.get("RUNS", "15"))
PACE_MS = int(os.environ.get("PACE_MS", "300"))
WARMUP = int(os.environ.get("WARMUP", "3"))
GOAL_MS = 30

PAGE_SCRIPT = """
(async () => {
  const cards = () => document.querySelectorAll('[data-testid=prompt-card]');
  // The list says how many prompts it holds; it makes the cards of a long
  // one only as they are scrolled to.
  const count = () => Number(document.querySelector('[data-testid=prompt-list]')?.dataset.count ?? 0);
  const until = (test) => new Promise((resolve, reject) => {
    const started = performance.now();
    const look = () => {
      if (test()) return resolve(performance.now());
      if (performance.now() - started > 20000) return reject(`timed out ${window.__step}`);
      requestAnimationFrame(look);
    };
    look();
  });
  const button = (text, root = document) =>
    [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
  // React reads a field's value through its own setter, so a plain assignment goes unseen.
  const fill = (element, value) => {
    const proto = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
    Object.getOwnPropertyDescriptor(proto.prototype, 'value').set.call(element, value);
    element.dispatchEvent(new Event('input', {bubbles: true}));
  };
  const pause = () => new Promise((r) => setTimeout(r, PACE));
  // Keeps a run's figures once the warm-up runs are over.
  const keep = (i, list, value) => { if (i >= 0) list.push(value); };
  const entries = (kind) => performance.getEntriesByName(`quillo:prompt-${kind}`).length;
  const lastEntry = (kind) => performance.getEntriesByName(`quillo:prompt-${kind}`).at(-1).duration;
  window.__step = 'the list';
  await until(() => count() === PROMPTS);
  const out = {create: [], createShown: [], reorder: [], reorderShown: [], delete: [], deleteShown: []};

  for (let i = -WARMUP; i < RUNS; i++) {
    const before = count(), made = entries('create');
    window.__step = `create ${i}: open the editor`;
    button('Add Prompt').click();
    await until(() => document.querySelector('[role=dialog] textarea'));
    const dialog = document.querySelector('[role=dialog]');
    fill(dialog.querySelector("input[placeholder='e.g., Translate to English']"), `Bench ${i}`);
    fill(dialog.querySelector('textarea'), 'Fix the grammar.');
    await new Promise((r) => setTimeout(r, Math.max(PACE, 50)));
    window.__step = `create ${i}: save`;
    const clicked = performance.now();
    button('Create Prompt', dialog).click();
    const shown = await until(() => count() === before + 1 && entries('create') > made);
    keep(i, out.create, lastEntry('create'));
    keep(i, out.createShown, shown - clicked);
    await until(() => !document.querySelector('[role=dialog]'));
  }
  for (let i = -WARMUP; i < RUNS; i++) {
    window.__step = `reorder ${i}`;
    await pause();
    const first = cards()[0].getAttribute('aria-label'), made = entries('reorder');
    const clicked = performance.now();
    cards()[0].querySelector('button[aria-label="Move down"]').click();
    const shown = await until(() => cards()[1]?.getAttribute('aria-label') === first && entries('reorder') > made);
    keep(i, out.reorder, lastEntry('reorder'));
    keep(i, out.reorderShown, shown - clicked);
    await until(() => !cards()[0].querySelector('button[aria-label="Move down"]').disabled);
  }
  for (let i = -WARMUP; i < RUNS; i++) {
    window.__step = `delete ${i}`;
    await pause();
    const before = count(), made = entries('delete');
    const clicked = performance.now();
    cards()[0].querySelector('button[aria-label="Delete"]').click();
    const shown = await until(() => count() === before - 1 && entries('delete') > made);
    keep(i, out.delete, lastEntry('delete'));
    keep(i, out.deleteShown, shown - clicked);
  }
  return out;
})()
"""


def main():
    app_harness.BINARY = sys.argv[1] if len(sys.argv) > 1 else "build/quillo"
    app = program_with_prompts()
    try:
        app.start()
        main = app.page("main")
        # With a key stored the window opens on the Prompts page, not onboarding.
        app_harness.raw_call(main, "keyring.set_password",
                             {"service": "openai", "account": "quillo", "password": "sk-bench"})
        # The old document answers until the new one replaces it: the mark
        # tells them apart, so the bench never starts in a page about to go.
        main.evaluate("window.__before_reload = true; location.reload(); 0")
        main.wait_for("!window.__before_reload &&"
                      " document.querySelector('[data-testid=prompt-list]')?.dataset.count === '1000'", 60)
        script = (PAGE_SCRIPT.replace("PROMPTS", "1000").replace("RUNS", str(RUNS))
                  .replace("PACE", str(PACE_MS)).replace("WARMUP", str(WARMUP)))
        try:
            outcome = main.run_async(script, timeout=60 + (RUNS + WARMUP) * 30)
        except TimeoutError:
            raise SystemExit("bench stuck in the page at: " + str(main.evaluate("window.__step")))
    finally:
        app.cleanup()
    if not outcome["ok"]:
        raise SystemExit(f"bench failed in the page: {outcome['error']}")
    r = outcome["value"]
    print(f"prompt changes on 1000 prompts through the Prompts page, {RUNS} runs each "
          f"{PACE_MS} ms apart, after {WARMUP} not counted (real program; {load_average()})")
    for kind in ("create", "reorder", "delete"):
        store = sorted(r[kind])
        median = store[len(store) // 2]
        print(f"  {kind:8} the store's change {summary(r[kind], 'ms')}"
              f"  (goal < {GOAL_MS} ms: {'met' if median < GOAL_MS else 'NOT met'})")
        print(f"  {'':8} click to the list shown {summary(r[kind + 'Shown'], 'ms')}")


if __name__ == "__main__":
    main()
