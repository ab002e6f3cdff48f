#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, then runs the C++ suites,
# the pages' unit and browser tests and the end-to-end tests through ctest,
# inside a private desktop session (Xvfb, openbox, session bus, keyring).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR="${QUILLO_BUILD_DIR:-build}"
exec scripts/with-desktop.sh ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900 "$@"
