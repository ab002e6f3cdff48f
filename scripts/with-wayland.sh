#!/usr/bin/env bash
# Runs a command inside a private Wayland session: the private desktop of
# scripts/with-desktop.sh (session bus, keyring, tray watcher, throw-away XDG
# directories) with a headless Wayland compositor in front, so tests never
# touch the real user's display. The command sees WAYLAND_DISPLAY (an
# absolute path) and no DISPLAY; everything started here stops when it ends.
#   scripts/with-wayland.sh sway|mutter <command> [args...]
#
# sway refuses to run as root: as root it runs as an unprivileged user
# (QUILLO_WAYLAND_USER, default "quillo-wayland", created when missing),
# while the command stays root and reaches the socket by its path. The
# seat gets a keyboard (a virtual one that never types), as a real seat has.
# mutter runs as a GNOME session's compositor does, with GNOME's own desktop
# portal in front of it; its seat gets a keyboard from the first key sent
# through its remote-desktop interface, which is how the tests type there.
# QUILLO_WAYLAND_LOGS: a directory that receives their logs at the end.
# Exported for the command: QUILLO_WAYLAND_COMPOSITOR, SWAYSOCK (sway).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [[ "${1:-}" != "--inside" ]]; then
  if [[ $# -lt 2 ]]; then
    echo "usage: $0 sway|mutter <command> [args...]" >&2
    exit 2
  fi
  exec "$here/with-desktop.sh" "$here/with-wayland.sh" --inside "$@"
fi
shift
compositor="$1"
shift

unset DISPLAY
WAYLAND_DIR="$(mktemp -d -t quillo-wayland.XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  # The compositor's and the portal's own logs, for a failure to be read.
  if [[ -n "${QUILLO_WAYLAND_LOGS:-}" ]]; then
    mkdir -p "$QUILLO_WAYLAND_LOGS"
    cp "$WAYLAND_DIR"/*.log "$QUILLO_WAYLAND_LOGS"/ 2>/dev/null || true
  fi
  rm -rf "$WAYLAND_DIR"
}
trap cleanup EXIT

as_user=()
runtime="$WAYLAND_DIR/runtime"
if [[ $compositor == mutter ]]; then
  # The session's own: mutter and PipeWire find each other there.
  runtime="$XDG_RUNTIME_DIR"
fi
mkdir -p "$runtime"
chmod 700 "$runtime"
if [[ $EUID -eq 0 && $compositor == sway ]]; then
  user="${QUILLO_WAYLAND_USER:-quillo-wayland}"
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
  fi
  chown "$user" "$runtime"
  chmod 755 "$WAYLAND_DIR"
  as_user=(runuser -u "$user" --)
fi

case "$compositor" in
  sway)
    cat >"$WAYLAND_DIR/sway.conf" <<'CONF'
xwayland disable
output HEADLESS-1 resolution 1280x720
CONF
    chmod 644 "$WAYLAND_DIR/sway.conf"
    "${as_user[@]}" env -i PATH="$PATH" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
      WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
      sway ${QUILLO_SWAY_DEBUG:+-d} -c "$WAYLAND_DIR/sway.conf" >"$WAYLAND_DIR/sway.log" 2>&1 &
    PIDS+=($!)
    ;;
  mutter)
    # PipeWire carries mutter's screen casts: the only way its pixels leave.
    pipewire >"$WAYLAND_DIR/pipewire.log" 2>&1 &
    PIDS+=($!)
    wireplumber >"$WAYLAND_DIR/wireplumber.log" 2>&1 &
    PIDS+=($!)
    mutter --wayland --headless --no-x11 --wayland-display wayland-1 \
      --virtual-monitor 1280x720 >"$WAYLAND_DIR/mutter.log" 2>&1 &
    PIDS+=($!)
    ;;
  *)
    echo "unknown compositor: $compositor (known: sway, mutter)" >&2
    exit 2
    ;;
esac
export QUILLO_WAYLAND_COMPOSITOR="$compositor"
# As the compositor's own session sets it: programs word their advice by it.
desktop="$compositor"
[[ $compositor == mutter ]] && desktop=GNOME
export XDG_CURRENT_DESKTOP="$desktop"

for _ in $(seq 200); do
  [[ -S "$runtime/wayland-1" ]] && break
  sleep 0.05
done
if [[ ! -S "$runtime/wayland-1" ]]; then
  echo "$compositor did not start" >&2
  cat "$WAYLAND_DIR/$compositor.log" >&2 || true
  exit 1
fi
export WAYLAND_DISPLAY="$runtime/wayland-1"
SWAYSOCK="$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -n1 || true)"
export SWAYSOCK

source "$here/lib/bus.sh"

if [[ $compositor == sway ]]; then
  # The seat's keyboard: a virtual one that holds no key and types nothing.
  wtype -s 2147483647 &
  PIDS+=($!)
  for _ in $(seq 100); do
    swaymsg -t get_seats 2>/dev/null | grep -q '"capabilities": [1-9]' && break
    sleep 0.05
  done
else
  # GNOME's portal, started here with this session's display and desktop
  # name rather than on demand by a bus that knows neither.
  /usr/libexec/xdg-desktop-portal-gnome >"$WAYLAND_DIR/portal-gnome.log" 2>&1 &
  PIDS+=($!)
  wait_for_name org.freedesktop.impl.portal.desktop.gnome 200 ||
    { echo "GNOME's portal backend did not start" >&2; cat "$WAYLAND_DIR/portal-gnome.log" >&2; exit 1; }
  /usr/libexec/xdg-desktop-portal >"$WAYLAND_DIR/portal.log" 2>&1 &
  PIDS+=($!)
  wait_for_name org.freedesktop.portal.Desktop 200 ||
    { echo "the desktop portal did not start" >&2; cat "$WAYLAND_DIR/portal.log" >&2; exit 1; }
fi

set +e
"$@"
status=$?
set -e
exit $status
