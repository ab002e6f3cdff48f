"""The prompt window in the real program, timed (run inside scripts/with-desktop.sh):

1. Shortcut release -> the prompt window shown with the captured text in its
   text field, median and max over 30 runs, beside the key-event budget of
   170 ms. Goal: median <= 25% of it.
2. The server's flush of one delta -> that delta painted in the document
   (the first animation frame after the DOM update), median and p99 over
   1,000 deltas sent one per 10 ms, beside the page's own frame interval
   measured in the same run. Goal: median under one frame (16 ms).

Times on both sides are wall-clock milliseconds of this machine
(time.time() here, performance.timeOrigin + performance.now() in the page).

    scripts/with-desktop.sh bench/python.sh bench/prompt/prompt_window_bench.py BUILD_DIR
"""

import ctypes
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from app_harness import RunningApp, TextApp, raw_call, xdotool  # noqa: E402
from responses_server import ResponsesServer, sse  # noqa: E402

KEY_EVENT_BUDGET_MS = 170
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
  const check = () => {
    const field = document.querySelector('textarea[aria-label=Text]');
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

# After every change of the answer: when it is in the document, and the next
# animation frame after that (when it is painted).
WATCH_PAINT = """(() => {
  window.__inDom = [];
  window.__painted = [];
  window.__frames = [];
  const now = () => performance.timeOrigin + performance.now();
  const length = () => document.querySelector('[data-testid=answer]')?.textContent.length ?? 0;
  let pending = false;
  new MutationObserver(() => {
    window.__inDom.push([length(), now()]);
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      window.__painted.push([length(), now()]);
    });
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
                         if (window.__frames.length < 5000) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
})(); 0"""


class Keys:
    """Key events sent from this process through XTest, so the time taken just
    before the release is the release's time; starting an xdotool process for
    it adds tens of milliseconds to every sample."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")

    def codes(self, names):
        return [self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(n.encode())) for n in names]

    def press(self, names):
        for code in self.codes(names):
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.x11.XSync(self.display, 0)

    def release(self, names):
        """Releases in reverse order; returns the wall-clock milliseconds at which
        the events left for the server."""
        codes = self.codes(names)[::-1]
        at = time.time() * 1000
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)
        return at

    def close(self):
        self.x11.XCloseDisplay(self.display)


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


def bench_open(app, text_app):
    prompt = app.page("prompt")
    prompt.evaluate(WATCH_OPEN)
    samples = []
    breakdown = []
    keys = Keys()
    for run in range(OPEN_RUNS):
        text = f"Bench run {run}: Straße, déjà vu"
        text_app.ask(f"set 1 {text}")
        time.sleep(0.3)
        keys.press(SHORTCUT)
        released = keys.release(SHORTCUT)
        shown = prompt.wait_for(
            f"window.__shown.find(s => s.text === {json.dumps(text)})?.at", 10)
        samples.append(shown - released)
        opened = prompt.evaluate("window.__opened.at(-1)")
        visible = prompt.evaluate("window.__visible.at(-1)")
        breakdown.append((opened - released, visible - released))
        prompt.wait_for("document.hasFocus()", 10)
        xdotool("key", "Escape")
        wait_hidden(prompt)
    keys.close()
    return samples, breakdown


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
    try:
        opens, open_breakdown = bench_open(app, text_app)
        arrived, in_dom, painted, frames = bench_paint(app, server, text_app)
    finally:
        text_app.close()
        app.cleanup()
        server.close()

    median_open = statistics.median(opens)
    print(f"prompt window open, {OPEN_RUNS} runs (shortcut release -> window shown with the captured text)")
    print(f"  reference: key-event budget                 {KEY_EVENT_BUDGET_MS} ms")
    print(f"  median                                      {median_open:.1f} ms  "
          f"({median_open / KEY_EVENT_BUDGET_MS:.0%} of the budget; goal <= 25%: "
          f"{'met' if median_open <= KEY_EVENT_BUDGET_MS / 4 else 'NOT met'})")
    print(f"  max                                         {max(opens):.1f} ms")
    print(f"  breakdown: open request in the page, median {statistics.median(o for o, _ in open_breakdown):.1f} ms; "
          f"window visible to the page, median {statistics.median(v for _, v in open_breakdown):.1f} ms")
    frame = statistics.median(frames) if frames else float("nan")
    print(f"streamed delta shown, {DELTAS} deltas one per {DELTA_INTERVAL_S * 1000:.0f} ms (from the server's flush)")
    print(f"  reference: the page's frame interval         {frame:.1f} ms (median of {len(frames)})")
    for label, values in (("reaching the page (breakdown)", arrived), ("in the document (DOM updated)", in_dom),
                          ("painted (next animation frame)", painted)):
        if not values:
            print(f"  {label}: nothing seen")
            continue
        median = statistics.median(values)
        goal = "" if "breakdown" in label else f" (goal < 16 ms: {'met' if median < 16 else 'NOT met'})"
        print(f"  {label:<32}  median {median:.1f} ms, p99 {percentile(values, 99):.1f} ms, {len(values)} deltas{goal}")

if __name__ == "__main__":
    main()
