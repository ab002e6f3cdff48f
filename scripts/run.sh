#!/usr/bin/env bash
# Installs what is missing, builds Quillo and launches it. Without a display
# (a server, a container) it runs inside a private virtual desktop instead,
# until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR="${QUILLO_BUILD_DIR:-build}"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$BUILD_DIR/quillo"
fi
echo "No display found: running Quillo in a private virtual desktop (Ctrl+C to stop)."
exec scripts/with-desktop.sh "$BUILD_DIR/quillo"
