#!/usr/bin/env python3
"""A small update server, for the tests and for self-hosting.

Serves a directory that scripts/release.sh filled:

  GET /api/update?target=..&arch=..&current_version=V
      The release description <dir>/<channel>.json for the channel named by
      the X-Channel header ("stable" when absent); 204 when there is none or
      when the caller already runs that version.
  GET /<file>
      A file of the directory (packages, signatures), nothing below it.

  scripts/update-server.py DIR [--host 127.0.0.1] [--port 0]

Prints "Serving DIR on http://HOST:PORT" once listening (port 0 picks one).
Put it behind a TLS-terminating proxy to serve real users: the program
accepts plain http only from a loopback address.
"""

import argparse
import json
import os
import re
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

CHANNEL = re.compile(r"^[a-z0-9-]+$")


class Handler(BaseHTTPRequestHandler):
    directory = "."
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("update-server: " + (fmt % args) + "\n")

    def send_body(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def no_content(self):
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        url = urlsplit(self.path)
        if url.path == "/api/update":
            return self.update(parse_qs(url.query))
        name = unquote(url.path.lstrip("/"))
        if not name or "/" in name or name.startswith("."):
            return self.send_body(404, b"not found\n", "text/plain")
        path = os.path.join(self.directory, name)
        if not os.path.isfile(path):
            return self.send_body(404, b"not found\n", "text/plain")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(os.path.getsize(path)))
        self.end_headers()
        with open(path, "rb") as f:
            while chunk := f.read(1 << 16):
                self.wfile.write(chunk)

    def update(self, query):
        channel = self.headers.get("X-Channel", "stable")
        if not CHANNEL.match(channel):
            return self.send_body(400, b"bad channel\n", "text/plain")
        path = os.path.join(self.directory, channel + ".json")
        if not os.path.isfile(path):
            return self.no_content()
        with open(path, "rb") as f:
            body = f.read()
        current = query.get("current_version", [""])[0]
        if json.loads(body).get("version") == current:
            return self.no_content()
        self.send_body(200, body, "application/json")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    Handler.directory = os.path.abspath(args.directory)
    server = ThreadingHTTPServer((args.host, args.port), Handler)
    host, port = server.server_address[:2]
    print(f"Serving {Handler.directory} on http://{host}:{port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
