#!/usr/bin/env bash
# The open flow's speed: from the release of a per-prompt shortcut, with
# text selected in the fixture application, to the open_prompt event
# leaving the core, beside the budget of a keyboard layer that pauses 20 ms
# before each of its eight key events (plus the 10 ms settle pause).
# Runs on a private Xvfb desktop; RUNS sets the number of runs (default 30).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR="${QUILLO_BUILD_DIR:-build}"
cmake --build "$BUILD_DIR" -j2 --target quillo_desktop_bench quillo_text_app >/dev/null
scripts/with-desktop.sh "$BUILD_DIR/bench/desktop/quillo_desktop_bench" open-flow \
  "$BUILD_DIR/tests/fixtures/quillo_text_app" "${RUNS:-30}"
