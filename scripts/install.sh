#!/usr/bin/env bash
# Installs Quillo for the current user (no root needed), so it appears in the
# desktop's application menu and can update itself:
#
#   <prefix>/lib/quillo/versions/<version>/  the program and its desktop files
#   <prefix>/lib/quillo/current              link to the version that starts
#   <prefix>/bin/quillo                      link through `current`
#   <prefix>/share/applications/<id>.desktop the menu entry
#   <prefix>/share/icons/hicolor/...         the icon in every size
#
#   scripts/install.sh [--prefix DIR] [PACKAGE.tar.gz]
#
# The prefix defaults to ~/.local. Without a package, a Release build of this
# tree is made and packaged first. Installing again (another version, or the
# same) switches `current` in one step and keeps the previous version.
set -euo pipefail
root_dir="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$HOME/.local"
package=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) package="$1"; shift ;;
  esac
done
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"

if [[ -z "$package" ]]; then
  build="$root_dir/build-release"
  cmake -S "$root_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUILLO_BUILD_TESTS=OFF -DQUILLO_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target quillo
  version="$(sed -n 's/^QUILLO_VERSION:STRING=//p' "$build/CMakeCache.txt")"
  package="$("$root_dir/scripts/make-package.sh" "$build/quillo" "$version" "$build/packages" "$build")"
fi
[[ -r "$package" ]] || { echo "cannot read the package $package" >&2; exit 1; }
name="$(basename "$package")"
version="$(sed -n 's/^quillo-\(.*\)-linux-[a-z0-9_]*\.tar\.gz$/\1/p' <<<"$name")"
[[ -n "$version" ]] || { echo "not a Quillo package name: $name" >&2; exit 1; }

lib="$prefix/lib/quillo"
mkdir -p "$lib/versions" "$prefix/bin" "$prefix/share/applications" "$prefix/share/icons"
rm -rf "$lib/versions"/.staging-* "$lib"/.current-*
staging="$(mktemp -d "$lib/versions/.staging-XXXXXX")"
trap 'rm -rf "$staging"' EXIT
tar -xzf "$package" -C "$staging" --no-same-owner
[[ -x "$staging/bin/quillo" ]] || { echo "the package holds no program" >&2; exit 1; }
chmod 0755 "$staging"
sync -f "$staging" 2>/dev/null || sync

folder="$version"
[[ -e "$lib/versions/$folder" ]] && folder="${version}_$(date +%s%N)"
mv "$staging" "$lib/versions/$folder"
trap - EXIT
previous="$(readlink "$lib/current" 2>/dev/null || true)"
ln -s "versions/$folder" "$lib/.current-$$"
mv -Tf "$lib/.current-$$" "$lib/current"
sync -f "$lib" 2>/dev/null || sync
ln -sfn "../lib/quillo/current/bin/quillo" "$prefix/bin/quillo"

# Older versions go; the one just replaced stays so the user can go back.
for dir in "$lib/versions"/*; do
  base="$(basename "$dir")"
  [[ "$base" == "$folder" || "versions/$base" == "$previous" ]] && continue
  rm -rf "$dir"
done

# The menu entry starts the program through the link; the icons are copied
# so the menu keeps them whatever version is current.
installed="$lib/versions/$folder"
program="$prefix/bin/quillo"
for entry in "$installed"/share/applications/*.desktop; do
  id="$(basename "$entry")"
  sed "s|^Exec=.*|Exec=\"$program\"|" "$entry" >"$prefix/share/applications/$id.tmp"
  mv -f "$prefix/share/applications/$id.tmp" "$prefix/share/applications/$id"
  # Launch at login, when the user turned it on, starts the installed copy.
  autostart="${XDG_CONFIG_HOME:-$HOME/.config}/autostart/$id"
  if [[ -f "$autostart" ]]; then
    sed -i "s|^Exec=.*|Exec=\"$lib/current/bin/quillo\"|" "$autostart"
  fi
done
cp -r "$installed/share/icons/hicolor" "$prefix/share/icons/"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$prefix/share/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -f -t "$prefix/share/icons/hicolor" || true

echo "Installed Quillo $version in $lib"
echo "Start it from the application menu, or run $program"
