"""A scripted Responses API server on loopback for the end-to-end tests.

Each test says what the next answers are: for a streaming request, a status
and a list of pieces (bytes and the pause before each), optionally held open
with keep-alive comments until the client goes away; for a one-shot request, a
status, a body and a delay. The server records every request and when a held
stream saw its client close the connection.
"""

import json
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REASONS = {200: "OK", 401: "Unauthorized", 403: "Forbidden", 500: "Internal Server Error"}


def sse(event):
    """One server-sent event line for a JSON event."""
    return f"data: {json.dumps(event, ensure_ascii=False)}\n\n".encode()


def delta_events(deltas, usage=(12, 8, 4)):
    """The event stream of an answer made of these deltas, then its usage and [DONE]."""
    total, inp, out = usage
    body = b"".join(sse({"type": "response.output_text.delta", "delta": d}) for d in deltas)
    body += sse({"type": "response.completed",
                 "response": {"usage": {"total_tokens": total, "input_tokens": inp, "output_tokens": out}}})
    return body + b"data: [DONE]\n\n"


def one_shot_body(text, usage=(30, 20, 10)):
    total, inp, out = usage
    return json.dumps({"output": [{"type": "message", "content": [{"type": "output_text", "text": text}]}],
                       "usage": {"total_tokens": total, "input_tokens": inp, "output_tokens": out}}).encode()


class Stream:
    """A streamed answer: pieces of bytes (any iterable), each sent after its
    pause (seconds); on_flush(index) runs right after each piece left."""

    def __init__(self, pieces, status=200, hold=False, on_flush=None):
        self.pieces = pieces
        self.status = status
        self.hold = hold
        self.on_flush = on_flush


class OneShot:
    def __init__(self, body, status=200, delay=0.0):
        self.body = body
        self.status = status
        self.delay = delay


class ResponsesServer:
    def __init__(self):
        self.requests = []
        self.streams = []
        self.one_shots = []
        self.closed_by_client = threading.Event()
        self._lock = threading.Lock()
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            # Each piece leaves when it is written, as a streaming server
            # sends it, not held back until the previous one is acknowledged.
            disable_nagle_algorithm = True

            def log_message(self, *args):
                pass

            def handle(self):
                # A client that hangs up after the end marker is no failure.
                try:
                    super().handle()
                except (BrokenPipeError, ConnectionResetError):
                    pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length) or b"{}")
                with server._lock:
                    server.requests.append({"path": self.path, "headers": dict(self.headers), "body": body})
                    queue = server.streams if body.get("stream") else server.one_shots
                    answer = queue.pop(0) if queue else None
                if answer is None:
                    self._plain(500, b'{"error":"no answer scripted"}')
                elif isinstance(answer, OneShot):
                    time.sleep(answer.delay)
                    self._plain(answer.status, answer.body)
                elif answer.status != 200:
                    self._plain(answer.status, b"".join(p for p, _ in answer.pieces))
                else:
                    self._stream(answer)

            def _plain(self, status, body):
                self.send_response(status, REASONS.get(status))
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def _chunk(self, data):
                self.wfile.write(f"{len(data):x}\r\n".encode() + data + b"\r\n")
                self.wfile.flush()

            def _stream(self, answer):
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self.wfile.flush()
                try:
                    for index, (data, pause) in enumerate(answer.pieces):
                        time.sleep(pause)
                        self._chunk(data)
                        if answer.on_flush:
                            answer.on_flush(index)
                    deadline = time.monotonic() + 60
                    while answer.hold and time.monotonic() < deadline:
                        # A comment line now and then: the client acts on a
                        # cancel when the next bytes arrive.
                        time.sleep(0.2)
                        self._chunk(b": keep-alive\n\n")
                        if self._client_gone():
                            raise ConnectionResetError
                    if not answer.hold:
                        self.wfile.write(b"0\r\n\r\n")
                        self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    server.closed_by_client.set()

            def _client_gone(self):
                self.connection.setblocking(False)
                try:
                    return self.connection.recv(1, socket.MSG_PEEK) == b""
                except BlockingIOError:
                    return False
                finally:
                    self.connection.setblocking(True)

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stream(self, pieces, **kwargs):
        self.streams.append(Stream(pieces, **kwargs))

    def one_shot(self, body, **kwargs):
        self.one_shots.append(OneShot(body, **kwargs))

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
