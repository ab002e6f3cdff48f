#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, then runs the C++ suites,
# the pages' unit and browser tests and the end-to-end tests through ctest,
# inside a private desktop session (Xvfb, openbox, session bus, keyring).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR="${QUILLO_BUILD_DIR:-build}"
# A test that fails is run once more before the run fails: a few end-to-end
# tests drive real applications and a real compositor on a shared machine
# and have been seen to fail once in several runs (docs/architecture.md,
# "Tests that have failed once"); a fault that repeats still fails the run.
exec scripts/with-desktop.sh ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900 \
  --repeat until-pass:2 "$@"
