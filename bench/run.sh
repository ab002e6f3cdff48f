#!/usr/bin/env bash
# Runs the benchmarks (never part of the tests): each prints its figures
# beside a reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QUILLO_BUILD_DIR:-build}"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target quillo bench_bare_two_windows >/dev/null
echo "== start-up and memory"
scripts/with-desktop.sh bench/python.sh bench/shell/startup_memory.py "$BUILD_DIR/quillo" \
  "$BUILD_DIR/bench/shell/bench_bare_two_windows" ui/dist "${RUNS:-7}"
echo "== start-up spin of WebKit's message threads"
scripts/with-desktop.sh bench/python.sh bench/shell/startup_spin.py "$BUILD_DIR/quillo" \
  "$BUILD_DIR/bench/shell/bench_bare_two_windows" ui/dist "${SPIN_RUNS:-100}"
echo "== bridge replies"
scripts/with-desktop.sh bench/python.sh bench/shell/bridge_replies.py "$BUILD_DIR/quillo"
for extra in bench/*/run.sh; do
  [[ -x "$extra" ]] && { echo "== ${extra%/run.sh}"; "$extra"; }
done
echo "== bench/ui"
scripts/with-desktop.sh node bench/ui/prompt-store.mjs
echo "== bench/ui (configuration window, real program)"
scripts/with-desktop.sh bench/python.sh bench/ui/main_window.py "$BUILD_DIR/quillo"
echo "== bench/ui (prompt changes on 1,000 prompts, real program)"
scripts/with-desktop.sh bench/python.sh bench/ui/prompt_changes.py "$BUILD_DIR/quillo"
