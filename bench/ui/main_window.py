"""The configuration window in the real program, measured (not a test).

1. Main window shown by a second launch -> the Prompts page painted, with 200
   prompts beside the same page with 1 prompt: RUNS samples each, taken in
   ROUNDS rounds that alternate the two programs, so the machine's noise
   falls on both alike.
2. Shortcut recorder: real key sequences (Control+Shift+K from xdotool); how
   long after the K press the accelerator is committed, beyond the 300 ms
   timer, and how long after the K release (median of KEY_RUNS).

Run inside scripts/with-desktop.sh:
  python3 bench/ui/main_window.py build/quillo
"""

import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from app_harness import RunningApp, raw_call  # noqa: E402
from desktop_tools import click, click_button, keys, window_id  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from figures import load_average, ratio, summary  # noqa: E402

RUNS = int(os.environ.get("RUNS", "20"))
ROUNDS = int(os.environ.get("ROUNDS", "4"))
KEY_RUNS = int(os.environ.get("KEY_RUNS", "30"))
COMMIT_TIMER_MS = 300


def prompt_list(count):
    now = int(time.time() * 1000)
    return {"prompts": [{
        "id": f"p{i}", "name": f"Prompt {i}", "prompt": f"Rewrite this text, variant {i}.", "order": i,
        "shortcut": "CommandOrControl+Shift+K" if i == 0 else None, "provider": "openai",
        "model": "gpt-5-nano", "showDiff": False, "useSelectedText": True,
        "createdAt": now - i * 60_000, "updatedAt": now - i * 30_000} for i in range(count)]}


def listed(count):
    """A page expression: the Prompts page holds `count` prompts and shows cards
    (a long list makes its cards as they are scrolled to)."""
    return (f"document.querySelector('[data-testid=prompt-list]')?.dataset.count === '{count}'"
            " && document.querySelectorAll('[data-testid=prompt-card]').length > 0")


def start(count):
    app = RunningApp()
    data = os.path.join(app.data_home, "app.quillo.desktop")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "prompts.json"), "w") as f:
        json.dump(prompt_list(count), f)
    app.start()
    main = app.page("main")
    raw_call(main, "keyring.set_password", {"service": "openai", "account": "quillo", "password": "sk-bench"})
    # The old document answers until the new one replaces it: the mark tells
    # them apart, where a fixed pause only made the race rarer.
    main.evaluate("window.__before_reload = true; location.reload(); 0")
    main.wait_for(f"!window.__before_reload && {listed(count)}", 30)
    return app, main


def shown_to_painted(app, main, count, runs):
    """Epoch ms from just before the second launch to the first frame painted
    after the page became visible with its list in it."""
    samples = []
    for _ in range(runs):
        raw_call(main, "window.hide")
        main.wait_for("document.visibilityState === 'hidden'")
        main.evaluate(
            "window.__painted = null; document.addEventListener('visibilitychange', function once() {"
            " if (document.visibilityState !== 'visible') return;"
            " document.removeEventListener('visibilitychange', once);"
            " const check = () => requestAnimationFrame(() => requestAnimationFrame(() => {"
            f"  if ({listed(count)})"
            "    window.__painted = performance.timeOrigin + performance.now(); else check(); }));"
            " check(); }); 0")
        before = time.time() * 1000
        subprocess.run([os.environ.get("QUILLO_BIN", "build/quillo")], env=app.env, timeout=30,
                       capture_output=True)
        painted = main.wait_for("window.__painted", 30)
        samples.append(painted - before)
    return samples


def recorder_overhead(app, main):
    wid = window_id("^Quillo$")
    click_button(main, wid, "Add Prompt")
    main.wait_for("!!document.querySelector('[role=dialog] input[readonly]')")
    main.evaluate(
        "window.__keys = []; const main = e => !/^(Control|Shift|Alt|Meta)/.test(e.code);"
        " addEventListener('keydown', e => { if (main(e)) window.__kdown = performance.now(); }, true);"
        " addEventListener('keyup', e => { if (main(e)) window.__kup = performance.now(); }, true);"
        " new MutationObserver(() => { if (!document.querySelector('[data-recording]') && window.__kdown)"
        "   window.__keys.push([window.__kdown, window.__kup, performance.now()]); })"
        " .observe(document.body, {subtree: true, attributes: true, attributeFilter: ['data-recording']}); 0")
    after_press, after_release = [], []
    for i in range(KEY_RUNS):
        main.evaluate("window.__kdown = null; window.__kup = null; 0")
        click(main, wid, "[role=dialog] input[readonly]")
        main.wait_for("!!document.querySelector('[data-recording]')")
        keys("ctrl+shift+k")
        entry = main.wait_for(f"window.__keys.length > {i} && window.__keys[{i}]", 10)
        down, up, committed = entry
        after_press.append(committed - down - COMMIT_TIMER_MS)
        after_release.append(committed - up)
    return statistics.median(after_press), statistics.median(after_release)


def main_bench():
    print(load_average() + " before")
    samples = {1: [], 200: []}
    per_round = max(1, RUNS // ROUNDS)
    for round_index in range(ROUNDS):
        for count in (1, 200) if round_index % 2 == 0 else (200, 1):
            app, main = start(count)
            try:
                samples[count] += shown_to_painted(app, main, count, per_round)
            finally:
                app.cleanup()
    app, main = start(1)
    try:
        press, release = recorder_overhead(app, main)
    finally:
        app.cleanup()
    print(load_average() + " after")
    one, many = (statistics.median(samples[c]) for c in (1, 200))
    print("main window shown -> Prompts page painted (second launch):")
    print(f"  1 prompt     {summary(samples[1], 'ms')}")
    print(f"  200 prompts  {summary(samples[200], 'ms')}")
    print(f"  200 / 1 (medians): {ratio(many, one)}")
    print(f"recorder commit (median of {KEY_RUNS} real Control+Shift+K sequences):")
    print(f"  after the main key's press: the {COMMIT_TIMER_MS} ms timer + {press:.1f} ms")
    print(f"  after the main key's release: {release:.1f} ms")


if __name__ == "__main__":
    if len(sys.argv) > 1:
        os.environ["QUILLO_BIN"] = os.path.abspath(sys.argv[1])
    main_bench()
