#!/usr/bin/env bash
# Runs a bench's Python with an interpreter that sees Debian's python3-websocket
# (the inspector client needs it): one first on the path, a user's own, may
# not, and the system's is taken then.
set -euo pipefail
if python3 -c 'import websocket' 2>/dev/null; then
  exec python3 "$@"
fi
exec /usr/bin/python3 "$@"
