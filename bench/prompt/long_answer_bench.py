"""A long answer in the prompt window of the real program, timed through the
bridge beside a reference page in the same run (inside scripts/with-desktop.sh):

An answer of 2,000 words, sent by a loopback server as 2,448 deltas without
pauses, streamed through stream_llm and the page's channel as the program
does it. Measured, for the prompt window's own page and for a reference page
(the same document taken over by a plain script: it appends the pieces
gathered in each animation frame to the text and paints once per frame; it
answers Escape as the window does: cancel, give the focus back, hide):

1. last byte sent -> the whole answer painted (the animation frame after the
   document holds all of it);
2. Escape pressed one second after the last byte -> the window unmapped on
   the X server;
3. Escape pressed the moment the last byte left (the page at its busiest)
   -> the window unmapped.

Goal: each within 2x the reference, and Escape answered within 100 ms.
Times are wall-clock milliseconds of this machine (time.time() here,
performance.timeOrigin + performance.now() in the page).

    scripts/with-desktop.sh bench/python.sh bench/prompt/long_answer_bench.py BUILD_DIR
"""

import ctypes
import json
import os
import random
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from app_harness import RunningApp, TextApp, raw_call, xdotool  # noqa: E402
from app_harness import XTestKeys as Keys  # noqa: E402
from responses_server import ResponsesServer, sse  # noqa: E402

WORDS = int(os.environ.get("WORDS", "2000"))
DELTAS = int(os.environ.get("DELTAS", str(WORDS * 2448 // 2000)))
RUNS = int(os.environ.get("RUNS", "5"))
GOAL_RATIO = 2.0
ESCAPE_GOAL_MS = 100
HIDE_LIMIT_S = 120  # bound on every wait for the window to go: the old page took 41 s
SHORTCUT = "alt+shift+b"
REFERENCE_CHANNEL = 1_000_000  # far above the ids the page's own bridge hands out

PROMPTS = [{"id": "p-long", "name": "Long", "prompt": "Write at length.", "order": 0,
            "shortcut": "Alt+Shift+B", "provider": "openai", "model": "gpt-5-nano", "showDiff": False,
            "useSelectedText": True, "createdAt": 1, "updatedAt": 1}]


def answer_deltas():
    """2,000 words of prose cut into 2,448 pieces the way a model's tokens cut
    them (some words in two), in paragraphs; the same every run."""
    rng = random.Random(2000)
    vocabulary = ("the quick answer streams into the window while the reader follows every line of it "
                  "and nothing waits longer than one frame before it shows on the screen").split()
    words = []
    for i in range(WORDS):
        word = rng.choice(vocabulary)
        words.append(word + ("\n\n" if i % 120 == 119 else " "))
    pieces = list(words)
    while len(pieces) < DELTAS:
        at = rng.randrange(len(pieces))
        if len(pieces[at]) > 3:
            cut = len(pieces[at]) // 2
            pieces[at:at + 1] = [pieces[at][:cut], pieces[at][cut:]]
    return pieces


DELTA_TEXTS = answer_deltas()
ANSWER = "".join(DELTA_TEXTS)


class WindowAttributes(ctypes.Structure):
    """Xlib's XWindowAttributes."""
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2


class X(Keys):
    """XTest key events and the prompt window's map state, from this process:
    the time taken just before the event is the event's time."""

    def __init__(self):
        super().__init__()
        self.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                  ctypes.POINTER(WindowAttributes)]

    def escape(self):
        at = time.time() * 1000
        self.press(["Escape"])
        self.release(["Escape"])
        return at

    def viewable(self, wid):
        attributes = WindowAttributes()
        if not self.x11.XGetWindowAttributes(self.display, int(wid), ctypes.byref(attributes)):
            return False
        return attributes.map_state == IS_VIEWABLE

    def wait_unmapped(self, wid, limit_s=HIDE_LIMIT_S):
        deadline = time.monotonic() + limit_s
        while self.viewable(wid):
            if time.monotonic() > deadline:
                raise TimeoutError(f"the prompt window stayed on the screen for {limit_s} s")
            time.sleep(0.002)
        return time.time() * 1000


# The reference: the prompt window's document taken over by a plain script.
# React's root is hidden and never hears of the run (its open request and
# keys are kept from it); the stream goes through the same native command,
# channel and delivery as the page's own.
REFERENCE = """(() => {
  const CHANNEL = %(channel)d;
  const root = document.getElementById('root');
  root.style.display = 'none';
  const box = document.createElement('div');
  box.id = 'reference-answer';
  box.style.cssText = 'height:100%%;overflow:auto;white-space:pre-wrap;padding:12px 16px;font:15px/1.6 sans-serif';
  document.body.append(box);
  const post = (cmd, args) => window.webkit.messageHandlers.quillo.postMessage(JSON.stringify({ cmd, args }))
    .then((text) => JSON.parse(text));
  const deliver = window.__QUILLO__.deliver;
  let pending = [];
  let scheduled = false;
  let requestId = null;
  const paint = () => {
    scheduled = false;
    box.append(pending.join(''));
    pending = [];
    box.scrollTop = box.scrollHeight;
  };
  window.__QUILLO__.deliver = (kind, key, json) => {
    // Started by the open request, as the page starts its automatic run.
    if (kind === 'event' && key === 'open_prompt') { window.__reference.start(JSON.parse(json).payload.content); return; }
    if (kind === 'channel' && key === String(CHANNEL)) {
      const message = JSON.parse(json);
      if (message.event === 'Token' && message.data.delta) {
        pending.push(message.data.delta);
        if (!scheduled) { scheduled = true; requestAnimationFrame(paint); }
      }
      if (message.event !== 'Token') requestId = null;
      return;
    }
    return deliver(kind, key, json);
  };
  addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (requestId) post('cancel_llm', { requestId });
    requestId = null;
    post('restore_previous_focus').then(() => post('window.hide'));
  }, true);
  window.__reference = {
    start(text) {
      box.textContent = '';
      pending = [];
      return post('keyring.get_password', { service: 'openai', account: 'quillo' }).then((key) =>
        post('stream_llm', { apiKey: key.value, model: 'gpt-5-nano', promptTemplate: 'Write at length.',
                             text, onMessage: { __channel__: CHANNEL } }))
        .then((reply) => { requestId = reply.value; return reply.ok; });
    },
  };
})(); 0"""

# When the answer is whole in the document, and the animation frame after
# that (it is painted): the same observer for both pages.
WATCH = """(() => {
  window.__whole = null;
  const now = () => performance.timeOrigin + performance.now();
  const target = %(length)d;
  const answer = () => document.querySelector('%(selector)s');
  let done = false;
  const observer = new MutationObserver(() => {
    if (done) return;
    const element = answer();
    if (!element || element.textContent.length < target) return;
    done = true;
    observer.disconnect();
    const inDocument = now();
    requestAnimationFrame(() => { window.__whole = { inDocument, painted: now() }; });
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
})(); 0"""


class Bench:
    def __init__(self, build_dir):
        self.server = ResponsesServer()
        self.app = RunningApp(extra_env={"QUILLO_OPENAI_BASE_URL": self.server.url})
        data = os.path.join(self.app.data_home, "app.quillo.desktop")
        os.makedirs(data, exist_ok=True)
        for name, content in {"prompts.json": {"prompts": PROMPTS}, "theme.json": {"theme": "light"}}.items():
            with open(os.path.join(data, name), "w") as f:
                json.dump(content, f)
        self.app.start()
        raw_call(self.app.page("main"), "keyring.set_password",
                 {"service": "openai", "account": "quillo", "password": "sk-bench"})
        self.text_app = TextApp(self.app.env)
        self.x = X()

    def close(self):
        self.text_app.close()
        self.app.cleanup()
        self.server.close()
        self.x.close()

    def fresh_prompt_page(self):
        """The prompt window's document loaded anew, so no run leaves anything behind.
        The core keeps the last open request for a page that loads: taken first,
        or the new page would start that run again on the answer meant for this one."""
        page = self.app.page("prompt")
        raw_call(page, "take_pending_prompt")
        page.evaluate("location.reload(), 0")
        page = self.app.reconnect("prompt")
        # A page that falls behind a fast stream answers the inspector late, not never.
        page.ws.sock.settimeout(HIDE_LIMIT_S + 60)
        page.call_timeout = HIDE_LIMIT_S + 60
        return page

    def serve_answer(self):
        """Queues the answer; returns an event set once its last byte has left,
        and a list that gets that moment (wall-clock ms)."""
        sent = threading.Event()
        last = []
        pieces = [(sse({"type": "response.output_text.delta", "delta": d}), 0.0) for d in DELTA_TEXTS]
        pieces.append((sse({"type": "response.completed", "response": {"usage": {
            "total_tokens": DELTAS + 20, "input_tokens": 20, "output_tokens": DELTAS}}})
            + b"data: [DONE]\n\n", 0.0))

        def on_flush(index):
            if index == len(pieces) - 1:
                last.append(time.time() * 1000)
                sent.set()

        self.server.stream(pieces, on_flush=on_flush)
        return sent, last

    def open_window(self):
        """The prompt's shortcut pressed over selected text: the same open flow
        for both pages, each starting its run when the open request arrives."""
        self.text_app.ask("set 1 Bench input")
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", SHORTCUT)
        return window_named("Prompt")

    def run(self, reference, escape_at):
        """One answer; returns (last byte -> painted, Escape -> unmapped) in ms.
        escape_at: 'after' (one second after the last byte) or 'last byte'."""
        page = self.fresh_prompt_page()
        if reference:
            page.evaluate(REFERENCE % {"channel": REFERENCE_CHANNEL})
        selector = "#reference-answer" if reference else "[data-testid=answer]"
        page.evaluate(WATCH % {"length": len(ANSWER), "selector": selector})
        sent, last = self.serve_answer()
        wid = self.open_window()
        if not sent.wait(60):
            raise TimeoutError("the answer was not sent")
        if escape_at == "after":
            time.sleep(1.0)
        pressed = self.x.escape()
        hidden = self.x.wait_unmapped(wid)
        painted = None
        if escape_at == "after":
            whole = page.wait_for("window.__whole", HIDE_LIMIT_S)
            painted = whole["painted"] - last[0]
        return painted, hidden - pressed


def window_named(name, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", f"^{name}$", check=False).split()
        if found:
            return found[0]
        time.sleep(0.05)
    raise TimeoutError(f"no visible window named {name}")


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build"
    import app_harness
    app_harness.BINARY = os.environ.get("QUILLO_BIN", os.path.join(build_dir, "quillo"))
    app_harness.TEXT_APP = os.environ.get("QUILLO_TEXT_APP",
                                          os.path.join(build_dir, "tests", "fixtures", "quillo_text_app"))
    load = os.getloadavg()[0]
    bench = Bench(build_dir)
    results = {}
    try:
        # Reference and page alternate, so a change in the machine's load
        # falls on both.
        for _ in range(RUNS):
            for escape_at in ("after", "last byte"):
                for who in ("reference", "page"):
                    results.setdefault((who, escape_at), []).append(bench.run(who == "reference", escape_at))
    finally:
        bench.close()

    def median(who, escape_at, index):
        return statistics.median(r[index] for r in results[(who, escape_at)])

    print(f"long answer in the prompt window: {WORDS} words in {DELTAS} deltas sent without pauses "
          f"(real program, through the bridge; median of {RUNS} runs each; load average {load:.2f} at the start)")
    rows = (("last byte -> whole answer painted", "after", 0, None),
            ("Escape 1 s after the last byte -> window hidden", "after", 1, ESCAPE_GOAL_MS),
            ("Escape at the last byte -> window hidden", "last byte", 1, ESCAPE_GOAL_MS))
    for label, escape_at, index, limit in rows:
        value, ref = median("page", escape_at, index), median("reference", escape_at, index)
        ratio = value / ref if ref > 0 else float("inf")
        goal = f"goal <= {GOAL_RATIO:.0f}x: {'met' if ratio <= GOAL_RATIO else 'NOT met'}"
        if limit:
            worst = max(r[index] for r in results[("page", escape_at)])
            goal += f"; <= {limit} ms: {'met' if value <= limit else 'NOT met'}, worst {worst:.1f} ms"
        print(f"  {label:<48} page {value:8.1f} ms   reference {ref:8.1f} ms   {ratio:5.2f}x  ({goal})")


if __name__ == "__main__":
    main()
