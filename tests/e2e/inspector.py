"""A small client for WebKit's remote inspector over its HTTP server.

The program under test is started with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT;
its pages then appear at http://127.0.0.1:PORT/ with one WebSocket each. The
page connection multiplexes targets: commands for the page's JavaScript go
through Target.sendMessageToTarget, answers come back as
Target.dispatchMessageFromTarget events.
"""

import base64
import json
import re
import time
import urllib.request

import websocket  # Debian's python3-websocket


class WebSocket:
    """One inspector connection. The library answers the server's pings and
    joins fragmented messages, which a hand-made framing did not."""

    def __init__(self, host, port, path, timeout=10):
        try:
            self.conn = websocket.create_connection(f"ws://{host}:{port}{path}", timeout=timeout)
        except (OSError, websocket.WebSocketException) as error:
            raise ConnectionError(f"inspector connection refused: {error}") from error

    @property
    def sock(self):
        """The connection's socket, for callers that change its timeout."""
        return self.conn.sock

    def send(self, text):
        self.conn.send(text)

    def recv(self):
        try:
            return self.conn.recv()
        except websocket.WebSocketTimeoutException as error:
            raise TimeoutError("the inspector did not answer") from error
        except websocket.WebSocketConnectionClosedException as error:
            raise ConnectionError("inspector closed the connection") from error

    def close(self):
        self.conn.close()


def list_targets(port, timeout=20):
    """[(name, url, socket_path)] of the inspectable pages, waiting for them to appear."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            html = urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=2).read().decode()
            found = re.findall(
                r'class="targetname">([^<]*)</div><div class="targeturl">([^<]*)</div>.*?ws=\' \+ window\.location\.host \+ \'([^\']+)\'',
                html,
            )
            if found:
                return found
        except OSError as error:  # not up yet
            last_error = error
        time.sleep(0.2)
    raise TimeoutError(f"no inspectable pages on port {port}: {last_error}")


class Page:
    """JavaScript evaluation in one page."""

    def __init__(self, port, socket_path, timeout=20):
        self.ws = WebSocket("127.0.0.1", port, socket_path, timeout=min(timeout, 10))
        self.call_timeout = timeout
        self.next_id = 0
        self.target = None
        deadline = time.monotonic() + timeout
        try:
            while self.target is None and time.monotonic() < deadline:
                event = json.loads(self.ws.recv())
                if event.get("method") == "Target.targetCreated":
                    info = event["params"]["targetInfo"]
                    if info.get("type") == "page":
                        self.target = info["targetId"]
            if self.target is None:
                raise TimeoutError("the page target did not appear")
        except BaseException:
            # An open connection keeps the page's inspector session taken.
            self.ws.close()
            raise

    def _call(self, method, params, timeout=None):
        timeout = timeout or self.call_timeout
        self.next_id += 1
        inner_id = self.next_id
        inner = json.dumps({"id": inner_id, "method": method, "params": params})
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": "Target.sendMessageToTarget",
                                 "params": {"targetId": self.target, "message": inner}}))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            event = json.loads(self.ws.recv())
            if event.get("method") == "Target.dispatchMessageFromTarget":
                reply = json.loads(event["params"]["message"])
                if reply.get("id") == inner_id:
                    if "error" in reply:
                        raise RuntimeError(reply["error"])
                    return reply["result"]
        raise TimeoutError(f"no answer to {method}")

    def evaluate(self, expression):
        """The JSON value of an expression (promises are not awaited: see wait_for)."""
        result = self._call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if result.get("wasThrown"):
            raise RuntimeError(f"{expression!r} threw: {result['result']}")
        return result["result"].get("value")

    def run_async(self, expression, timeout=20):
        """Evaluates an expression yielding a promise and returns its settled outcome
        as {"ok": bool, "value"|"error": ...}."""
        slot = f"__e2e_{self.next_id + 1}"
        self.evaluate(
            f"window.{slot} = undefined; Promise.resolve().then(() => ({expression}))"
            f".then(v => window.{slot} = {{ok: true, value: v === undefined ? null : v}},"
            f" e => window.{slot} = {{ok: false, error: String(e && e.message !== undefined ? e.message : e)}}); 0"
        )
        return self.wait_for(f"window.{slot}", timeout)

    def wait_for(self, expression, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value not in (None, False, ""):
                return value
            time.sleep(0.1)
        raise TimeoutError(f"{expression!r} stayed empty")

    def snapshot_png(self):
        """The page's viewport as PNG bytes, as WebKit paints it."""
        width, height = self.evaluate("[window.innerWidth, window.innerHeight]")
        result = self._call("Page.snapshotRect", {"x": 0, "y": 0, "width": width, "height": height,
                                                  "coordinateSystem": "Viewport"})
        return base64.b64decode(result["dataURL"].split(",", 1)[1])

    def screenshot(self, path):
        """Saves a PNG of the page's viewport, as WebKit paints it."""
        with open(path, "wb") as f:
            f.write(self.snapshot_png())
        return path

    def close(self):
        self.ws.close()
