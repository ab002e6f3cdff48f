#!/usr/bin/env bash
# Updates: the signature check's throughput on a 100 MB package beside
# `minisign -V` of the same file and signature (best of RUNS, default 5),
# then, in the real program under Xvfb, the time from the download's
# "Finished" to the new process answering through the bridge (median of 5)
# beside a plain restart's time from the request to the answer.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR="${QUILLO_BUILD_DIR:-build}"
cmake --build "$BUILD_DIR" -j2 --target quillo_verify_bench quillo >/dev/null
python3 bench/updater/signature_speed.py "$BUILD_DIR/bench/updater/quillo_verify_bench" "${RUNS:-5}"
QUILLO_BUILD_DIR="$BUILD_DIR" scripts/with-desktop.sh bench/python.sh bench/updater/install_time.py 5
