#!/usr/bin/env bash
# Runs a command on a private session bus with the real desktop portal
# frontend and the tests' own scripted backend (portal_backend.py) behind
# it, chosen by a desktop name of its own. Private XDG directories keep the
# portal's permission store away from the user's.
#   tests/portal/with-portal.sh [--no-portal|--silent-portal] <command> [args...]
# --no-portal: the same bus with no portal on it, and none that the bus could
# start on demand. --silent-portal: a portal that owns its name and never
# answers (the backend script's --silent).
# Exported for the command: QUILLO_PORTAL_LOG (what the backend was asked).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
frontend="${QUILLO_PORTAL_FRONTEND:-/usr/libexec/xdg-desktop-portal}"
backend_name=org.freedesktop.impl.portal.desktop.quillotest

source "$here/../../scripts/lib/bus.sh"

if [[ "${1:-}" != "--inside" ]]; then
  mode=portal
  if [[ "${1:-}" == "--no-portal" ]]; then
    mode=none
    shift
  elif [[ "${1:-}" == "--silent-portal" ]]; then
    mode=silent
    shift
  fi
  if [[ $# -eq 0 ]]; then
    echo "usage: $0 [--no-portal|--silent-portal] <command> [args...]" >&2
    exit 2
  fi
  dir="$(mktemp -d -t quillo-portal.XXXXXX)"
  trap 'rm -rf "$dir"' EXIT
  export XDG_RUNTIME_DIR="$dir/runtime" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    XDG_CACHE_HOME="$dir/cache" XDG_STATE_HOME="$dir/state"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  # The frontend picks its backend by the desktop's name and the .portal
  # files of this directory only.
  export XDG_CURRENT_DESKTOP=quillo-portal-test
  export XDG_DESKTOP_PORTAL_DIR="$dir/portals"
  mkdir -p "$XDG_DESKTOP_PORTAL_DIR"
  cat >"$XDG_DESKTOP_PORTAL_DIR/quillotest.portal" <<PORTAL
[portal]
DBusName=$backend_name
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;org.freedesktop.impl.portal.RemoteDesktop;
UseIn=$XDG_CURRENT_DESKTOP
PORTAL
  export QUILLO_PORTAL_LOG="$dir/backend.log"
  # No service directories: nothing on this bus is started on demand (the
  # portal's document store would mount a file system in the runtime
  # directory), so with --no-portal no portal can appear either.
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  set +e
  dbus-run-session --config-file="$dir/bus.conf" -- "$here/with-portal.sh" --inside "$mode" "$@"
  status=$?
  set -e
  if [[ $status -ne 0 && -s "$dir/frontend.log" ]]; then
    echo "--- portal frontend's log" >&2
    tail -n 40 "$dir/frontend.log" >&2
  fi
  exit $status
fi

shift
mode="$1"
shift
dir="$(dirname "$XDG_DESKTOP_PORTAL_DIR")"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if [[ $mode == portal ]]; then
  # The backend owns its name before the frontend looks for it.
  /usr/bin/python3 "$here/portal_backend.py" "$QUILLO_PORTAL_LOG" >"$dir/backend.out" 2>&1 &
  PIDS+=($!)
  if ! wait_for_name "$backend_name" 200; then
    echo "the scripted portal backend did not start" >&2
    cat "$dir/backend.out" >&2
    exit 1
  fi
  "$frontend" --verbose >"$dir/frontend.log" 2>&1 &
  PIDS+=($!)
  if ! wait_for_name org.freedesktop.portal.Desktop 200; then
    echo "the portal frontend did not start" >&2
    cat "$dir/frontend.log" >&2
    exit 1
  fi
elif [[ $mode == silent ]]; then
  /usr/bin/python3 "$here/portal_backend.py" "$QUILLO_PORTAL_LOG" --silent >"$dir/backend.out" 2>&1 &
  PIDS+=($!)
  if ! wait_for_name org.freedesktop.portal.Desktop 200; then
    echo "the silent portal did not start" >&2
    cat "$dir/backend.out" >&2
    exit 1
  fi
fi

set +e
"$@"
status=$?
set -e
exit $status
