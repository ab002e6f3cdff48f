#!/usr/bin/env bash
# Builds and signs a release for one channel.
#   scripts/release.sh VERSION CHANNEL
#
#   QUILLO_RELEASE_KEY    path of the minisign secret key (required; never
#                         stored in the tree)
#   QUILLO_RELEASE_PUBLIC_KEY  its public-key file (default: <key>.pub, else
#                         recreated from the secret key)
#   QUILLO_RELEASE_DIR    where the package and <channel>.json go (default
#                         dist/releases)
#   QUILLO_RELEASE_URL    address the package will be served from (default
#                         https://updates.quillo.app/releases)
#   QUILLO_RELEASE_NOTES  file with the release notes in Markdown (optional)
#   QUILLO_UPDATE_ENDPOINT  endpoint template compiled in (optional)
#   QUILLO_RELEASE_PROGRAM  an already built program of that version and key,
#                         packaged instead of building (the tests use it)
#
# Makes quillo-VERSION-linux-ARCH.tar.gz, signs it with the trusted comment
# "version:VERSION file:NAME" (the updater refuses a package whose signature
# names another version or file), and writes CHANNEL.json, the release
# description the update server answers for that channel.
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: $0 VERSION CHANNEL" >&2
  exit 2
fi
version="$1" channel="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$ ]] || { echo "not a semantic version: $version" >&2; exit 2; }
[[ "$channel" =~ ^[a-z0-9-]+$ ]] || { echo "not a channel name: $channel" >&2; exit 2; }
key="${QUILLO_RELEASE_KEY:?set QUILLO_RELEASE_KEY to the path of the minisign secret key}"
[[ -r "$key" ]] || { echo "cannot read the secret key $key" >&2; exit 1; }
out="${QUILLO_RELEASE_DIR:-$root/dist/releases}"
base_url="${QUILLO_RELEASE_URL:-https://updates.quillo.app/releases}"
command -v minisign >/dev/null || { echo "minisign is not installed" >&2; exit 1; }

build="$root/build-release"
program="${QUILLO_RELEASE_PROGRAM:-}"
if [[ -z "$program" ]]; then
  args=(-DCMAKE_BUILD_TYPE=Release "-DQUILLO_VERSION=$version" -DQUILLO_BUILD_TESTS=OFF -DQUILLO_BUILD_BENCH=OFF)
  public="${QUILLO_RELEASE_PUBLIC_KEY:-$key.pub}"
  if [[ ! -r "$public" ]]; then
    # The public half compiled in must be the signing key's own.
    public="$(mktemp)"
    trap 'rm -f "$public"' EXIT
    minisign -R -s "$key" -p "$public" >/dev/null
  fi
  args+=("-DQUILLO_UPDATE_PUBLIC_KEY=$(base64 -w0 "$public")")
  [[ -n "${QUILLO_UPDATE_ENDPOINT:-}" ]] && args+=("-DQUILLO_UPDATE_ENDPOINT=$QUILLO_UPDATE_ENDPOINT")
  cmake -S "$root" -B "$build" -G Ninja "${args[@]}" >/dev/null
  cmake --build "$build" --target quillo
  program="$build/quillo"
else
  # The desktop files come from whichever build tree is configured.
  build="${QUILLO_BUILD_DIR:-$root/build}"
fi

package="$("$root/scripts/make-package.sh" "$program" "$version" "$out" "$build")"
name="$(basename "$package")"
minisign -S -s "$key" -m "$package" -x "$package.minisig" -t "version:$version file:$name" >/dev/null

python3 - "$out/$channel.json" "$version" "$base_url/$name" "$package.minisig" "${QUILLO_RELEASE_NOTES:-}" <<'PY'
import base64, datetime, json, platform, sys
path, version, url, sig_path, notes_path = sys.argv[1:]
arch = {"amd64": "x86_64", "arm64": "aarch64"}.get(platform.machine(), platform.machine())
with open(sig_path, "rb") as f:
    signature = base64.b64encode(f.read()).decode()
notes = ""
if notes_path:
    with open(notes_path, encoding="utf-8") as f:
        notes = f.read()
description = {
    "version": version,
    "notes": notes,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {f"linux-{arch}": {"url": url, "signature": signature}},
}
with open(path + ".tmp", "w", encoding="utf-8") as f:
    json.dump(description, f, indent=2)
    f.write("\n")
import os
os.replace(path + ".tmp", path)
PY
echo "$package"
echo "$out/$channel.json"
