#!/bin/bash
# Builds and runs the model client's benchmark. Usage: bench/llm/run.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target llm_bench
"$build/bench/llm/llm_bench"
