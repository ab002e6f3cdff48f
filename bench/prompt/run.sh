#!/usr/bin/env bash
# The prompt window's figures: open time, streamed paint and a long answer in the real
# program, and the comparison view in WebKitGTK. Each beside its reference.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR="${QUILLO_BUILD_DIR:-build}"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target quillo quillo_text_app >/dev/null
scripts/with-desktop.sh bench/python.sh bench/prompt/prompt_window_bench.py "$BUILD_DIR"
scripts/with-desktop.sh node bench/prompt/comparison.mjs
scripts/with-desktop.sh bench/python.sh bench/prompt/long_answer_bench.py "$BUILD_DIR"
