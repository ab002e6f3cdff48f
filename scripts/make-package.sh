#!/usr/bin/env bash
# Makes an update package: a gzip tar of bin/quillo and the desktop files
# (the "desktop" install component of a configured build), named
# quillo-<version>-linux-<arch>.tar.gz as the update facility expects.
#   scripts/make-package.sh PROGRAM VERSION OUT_DIR [BUILD_DIR]
# Prints the package's path.
set -euo pipefail
if [[ $# -lt 3 ]]; then
  echo "usage: $0 PROGRAM VERSION OUT_DIR [BUILD_DIR]" >&2
  exit 2
fi
program="$1" version="$2" out="$3"
build="${4:-$(cd "$(dirname "$0")/.." && pwd)/build}"
case "$(uname -m)" in
  x86_64|amd64) arch=x86_64 ;;
  aarch64|arm64) arch=aarch64 ;;
  *) echo "unsupported processor: $(uname -m)" >&2; exit 1 ;;
esac
[[ -x "$program" ]] || { echo "not an executable program: $program" >&2; exit 1; }

staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
cmake --install "$build" --component desktop --prefix "$staging" >/dev/null
install -D -m 0755 "$program" "$staging/bin/quillo"
mkdir -p "$out"
package="$(cd "$out" && pwd)/quillo-$version-linux-$arch.tar.gz"
# Fixed owner and order, so that the same files give the same package.
tar -C "$staging" --sort=name --owner=0 --group=0 --numeric-owner -czf "$package" bin share
echo "$package"
