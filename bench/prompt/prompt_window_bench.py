"""The prompt window in the real program, timed (run inside scripts/with-desktop.sh):

1. Shortcut release -> the prompt window shown with the captured text in its
   text field (the text in the DOM of a visible document), by the two roads
   of the capture, run by run in turn: the text app's own PRIMARY selection
   (no keystroke; goal: median <= 25 ms) and the copy keystroke with a wait
   for the clipboard's owner to change (an app that keeps its selection off
   PRIMARY; goal: median <= 42 ms). Reference, in the same runs: a key typed
   into the GTK text app until its own text holds it (the toolkit's input
   latency on this machine and load).
2. The server's flush of one delta -> that delta painted in the document
   (the first animation frame after the DOM update), median and p99 over
   1,000 deltas sent one per 10 ms, beside the page's own frame interval
   measured in the same run. Goal: median under one frame (16 ms).

Times on both sides are wall-clock milliseconds of this machine
(time.time() here, performance.timeOrigin + performance.now() in the page).

    scripts/with-desktop.sh bench/python.sh bench/prompt/prompt_window_bench.py BUILD_DIR
"""

import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from app_harness import RunningApp, TextApp, XTestKeys, raw_call, xdotool  # noqa: E402
from responses_server import ResponsesServer, sse  # noqa: E402

OPEN_RUNS = int(os.environ.get("OPEN_RUNS", "30"))
DELTAS = int(os.environ.get("DELTAS", "1000"))
DELTA_INTERVAL_S = 0.010
SHORTCUT = ["Alt_L", "Shift_L", "q"]  # the global shortcut stored below, as keys

PROMPTS = [{"id": "p-bench", "name": "Bench", "prompt": "Echo.", "order": 0, "shortcut": "Alt+Shift+B",
            "provider": "openai", "model": "gpt-5-nano", "showDiff": False, "useSelectedText": True,
            "createdAt": 1, "updatedAt": 1}]

# When the text field shows the captured text and the document is visible:
# the moment the user can read it.
WATCH_OPEN = """(() => {
  window.__shown = [];
  const now = () => performance.timeOrigin + performance.now();
  window.__inDom = [];
  const check = () => {
    const field = document.querySelector('textarea[aria-label=Text]');
    if (field && field.value && window.__inDom.at(-1)?.text !== field.value)
      window.__inDom.push({ text: field.value, at: now() });
    if (field && field.value && document.visibilityState === 'visible' && window.__shown.at(-1)?.text !== field.value)
      window.__shown.push({ text: field.value, at: now() });
  };
  new MutationObserver(check).observe(document.body, { subtree: true, childList: true });
  // For the breakdown: when the open request reached the page, and when the
  // page learnt that its window is shown.
  window.__opened = [];
  window.__visible = [];
  const deliver = window.__QUILLO__.deliver;
  window.__QUILLO__.deliver = (kind, key, json) => {
    if (kind === 'event' && key === 'open_prompt') window.__opened.push(now());
    deliver(kind, key, json);
  };
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') window.__visible.push(now());
    check();
  });
})(); 0"""

# After every change of the answer: when it is in the document, and when the
# rendering update that paints it has finished. A change made during a
# rendering update (the page applies the deltas of a frame in its animation
# frame callback) is painted by that same update; any other waits for the
# next one. The end of an update is the first task after it: a timer set
# during it. (The next animation frame, taken here before, comes a whole
# frame after the paint of a change made in a frame callback.)
WATCH_PAINT = """(() => {
  window.__inDom = [];
  window.__painted = [];
  window.__frames = [];
  const now = () => performance.timeOrigin + performance.now();
  const length = () => document.querySelector('[data-testid=answer]')?.textContent.length ?? 0;
  // True from this script's frame callback, the first of each update (it was
  // asked for in the update before, ahead of the page's), until the update ends.
  let inUpdate = false;
  let pending = false;
  const painted = () => {
    pending = false;
    window.__painted.push([length(), now()]);
  };
  new MutationObserver(() => {
    window.__inDom.push([length(), now()]);
    if (pending) return;
    pending = true;
    if (inUpdate) setTimeout(painted, 0);
    else requestAnimationFrame(() => setTimeout(painted, 0));
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
  // When each delta reached the page from the native side.
  const deliver = window.__QUILLO__.deliver;
  window.__arrived = [];
  let arrivedLength = 0;
  window.__QUILLO__.deliver = (kind, key, json) => {
    const t = performance.now();
    if (kind === 'channel') {
      const delta = JSON.parse(json)?.data?.delta;
      if (typeof delta === 'string') window.__arrived.push([(arrivedLength += delta.length), performance.timeOrigin + t]);
    }
    deliver(kind, key, json);
  };
  let last = 0;
  const frame = (t) => { if (last) window.__frames.push(t - last); last = t;
                         inUpdate = true; setTimeout(() => { inUpdate = false; }, 0);
                         if (window.__frames.length < 5000) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
})(); 0"""


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def start(build_dir, server):
    app = RunningApp(extra_env={"QUILLO_OPENAI_BASE_URL": server.url})
    data = os.path.join(app.data_home, "app.quillo.desktop")
    os.makedirs(data, exist_ok=True)
    files = {"prompts.json": {"prompts": PROMPTS}, "global-shortcut.json": {"shortcut": "Alt+Shift+Q"},
             "theme.json": {"theme": "light"}}
    for name, content in files.items():
        with open(os.path.join(data, name), "w") as f:
            json.dump(content, f)
    app.start()
    raw_call(app.page("main"), "keyring.set_password", {"service": "openai", "account": "quillo", "password": "k"})
    return app


def wait_hidden(page, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if raw_call(page, "window.is_visible")["value"] is False:
            return
        time.sleep(0.05)
    raise TimeoutError("the prompt window stayed visible")


def bench_open(app, roads, reference_app, stamps):
    """roads: {name: TextApp}; each run opens once per road, in turn, then
    types one key into the reference app."""
    prompt = app.page("prompt")
    prompt.evaluate(WATCH_OPEN)
    samples = {name: [] for name in roads}
    samples["reference"] = []
    # For the breakdown: when the open request reached the page, and when the
    # page learnt that its window is shown.
    breakdown = {name: [] for name in roads}
    keys = XTestKeys()
    for run in range(OPEN_RUNS):
        for name, text_app in roads.items():
            text = f"Bench {name} {run}: Straße, déjà vu"
            text_app.ask(f"set 1 {text}")
            time.sleep(0.3)
            keys.press(SHORTCUT)
            released = keys.release(SHORTCUT)
            shown = prompt.wait_for(
                f"window.__shown.find(s => s.text === {json.dumps(text)})?.at", 10)
            samples[name].append(shown - released)
            in_dom = prompt.evaluate(f"window.__inDom.find(s => s.text === {json.dumps(text)})?.at")
            breakdown[name].append((prompt.evaluate("window.__opened.at(-1)") - released,
                                    in_dom - released,
                                    prompt.evaluate("window.__visible.at(-1)") - released))
            prompt.wait_for("document.hasFocus()", 10)
            xdotool("key", "Escape")
            wait_hidden(prompt)
        reference_app.ask("set 1 ")
        time.sleep(0.3)
        before = len(read_stamps(stamps))
        at = time.time() * 1000
        keys.press(["x"])
        keys.release(["x"])
        deadline = time.monotonic() + 10
        while len(read_stamps(stamps)) <= before and time.monotonic() < deadline:
            time.sleep(0.005)
        typed = [t for t, length in read_stamps(stamps)[before:] if length > 0]
        if typed:
            samples["reference"].append(typed[0] - at)
    keys.close()
    return samples, breakdown


def read_stamps(path):
    with open(path) as f:
        return [(float(t), int(n)) for t, n in (line.split() for line in f if line.strip())]


def bench_paint(app, server, text_app):
    prompt = app.page("prompt")
    flushed = []
    # Each delta is six characters, so the painted length says how many arrived.
    deltas = [f"d{i:04d} " for i in range(DELTAS)]

    def schedule():
        start_at = time.monotonic()
        for i, delta in enumerate(deltas):
            yield sse({"type": "response.output_text.delta", "delta": delta}), \
                max(0.0, start_at + i * DELTA_INTERVAL_S - time.monotonic())
        yield b"data: [DONE]\n\n", 0.0

    def on_flush(index):
        if index < DELTAS:
            flushed.append(time.time() * 1000)

    server.stream(schedule(), on_flush=on_flush)
    # A page that falls behind a fast stream answers the inspector late, not never.
    prompt.ws.sock.settimeout(300)
    prompt.evaluate(WATCH_PAINT)
    text_app.ask("set 1 paint bench")
    time.sleep(0.3)
    xdotool("key", "--clearmodifiers", "alt+shift+b")
    prompt.wait_for("document.querySelector('[data-testid=status]')?.textContent === 'Ready to copy'", 300)
    frames = prompt.evaluate("window.__frames")
    return (latencies_from(flushed, prompt.evaluate("window.__arrived")),
            latencies_from(flushed, prompt.evaluate("window.__inDom")),
            latencies_from(flushed, prompt.evaluate("window.__painted")), frames)


def latencies_from(flushed, seen):
    """For each delta i (six characters each), the first time the answer held it, minus its flush."""
    latencies = []
    at = 0
    for i, flush_time in enumerate(flushed):
        needed = (i + 1) * 6
        while at < len(seen) and seen[at][0] < needed:
            at += 1
        if at < len(seen):
            latencies.append(seen[at][1] - flush_time)
    return latencies


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build"
    os.environ.setdefault("QUILLO_BIN", os.path.join(build_dir, "quillo"))
    os.environ.setdefault("QUILLO_TEXT_APP", os.path.join(build_dir, "tests", "fixtures", "quillo_text_app"))
    import app_harness
    app_harness.BINARY = os.environ["QUILLO_BIN"]
    app_harness.TEXT_APP = os.environ["QUILLO_TEXT_APP"]

    server = ResponsesServer()
    app = start(build_dir, server)
    text_app = TextApp(app.env)
    # The same application keeping its selection off PRIMARY: the copy road.
    copy_app = TextApp(app.env)
    copy_app.ask("noprimary 1")
    stamps = os.path.join(app.home, "reference-stamps.txt")
    open(stamps, "w").close()
    reference_app = TextApp(app.env)
    reference_app.ask(f"stamp 1 {stamps}")
    try:
        opens, breakdown = bench_open(app, {"PRIMARY": text_app, "clipboard": copy_app},
                                      reference_app, stamps)
        arrived, in_dom, painted, frames = bench_paint(app, server, text_app)
    finally:
        for each in (text_app, copy_app, reference_app):
            each.close()
        app.cleanup()
        server.close()

    load = os.getloadavg()
    reference = statistics.median(opens["reference"]) if opens["reference"] else float("nan")
    print(f"prompt window open, {OPEN_RUNS} runs per road, interleaved (shortcut release -> captured text "
          f"in the DOM of the shown window); load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    print(f"  reference: a key typed into the GTK text app until its text holds it: median {reference:.1f} ms, "
          f"p90 {percentile(opens['reference'], 90):.1f} ms, max {max(opens['reference']):.1f} ms")
    for road, goal in (("PRIMARY", 25), ("clipboard", 42)):
        values = opens[road]
        median = statistics.median(values)
        print(f"  {road:<9} median {median:.1f} ms ({median / reference:.1f}x the reference), "
              f"p90 {percentile(values, 90):.1f} ms, max {max(values):.1f} ms "
              f"(goal <= {goal} ms: {'met' if median <= goal else 'NOT met'})")
        print(f"    breakdown (medians): open request in the page "
              f"{statistics.median(o for o, _, _ in breakdown[road]):.1f} ms; text in the DOM "
              f"{statistics.median(d for _, d, _ in breakdown[road]):.1f} ms; window visible to the page "
              f"{statistics.median(v for _, _, v in breakdown[road]):.1f} ms")
    frame = statistics.median(frames) if frames else float("nan")
    print(f"streamed delta shown, {DELTAS} deltas one per {DELTA_INTERVAL_S * 1000:.0f} ms (from the server's flush)")
    print(f"  reference: the page's frame interval         {frame:.1f} ms (median of {len(frames)})")
    for label, values in (("reaching the page (breakdown)", arrived), ("in the document (DOM updated)", in_dom),
                          ("painted (its rendering update done)", painted)):
        if not values:
            print(f"  {label}: nothing seen")
            continue
        median = statistics.median(values)
        goal = "" if "breakdown" in label else f" (goal < 16 ms: {'met' if median < 16 else 'NOT met'})"
        print(f"  {label:<32}  median {median:.1f} ms, p99 {percentile(values, 99):.1f} ms, {len(values)} deltas{goal}")

if __name__ == "__main__":
    main()
