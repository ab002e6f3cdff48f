#!/usr/bin/env bash
# Runs a command inside a private desktop session: Xvfb, openbox, a session
# bus, an unlocked gnome-keyring and throw-away XDG directories, so tests never
# touch the real user's display, keyring or data. Everything started here is
# stopped when the command ends; the command's exit status is passed on.
#   scripts/with-desktop.sh <command> [args...]
set -euo pipefail

if [[ $# -eq 0 ]]; then
  echo "usage: $0 <command> [args...]" >&2
  exit 2
fi

SESSION_DIR="$(mktemp -d -t quillo-session.XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$SESSION_DIR"
}
trap cleanup EXIT

# An X session only: a Wayland display inherited from the caller would make
# the program (and GTK) choose Wayland.
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$SESSION_DIR/runtime"
export XDG_DATA_HOME="$SESSION_DIR/data"
export XDG_CONFIG_HOME="$SESSION_DIR/config"
export XDG_CACHE_HOME="$SESSION_DIR/cache"
export HOME="$SESSION_DIR/home"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# Display: first free number from 90 up.
display=90
while [[ -e "/tmp/.X11-unix/X$display" || -e "/tmp/.X$display-lock" ]]; do display=$((display + 1)); done
# -fbdir: the server's framebuffer, what a monitor would show, is also a file
# (XWD format) that the screen checks read beside the X requests.
mkdir -p "$SESSION_DIR/framebuffer"
Xvfb ":$display" -screen 0 1920x1080x24 -fbdir "$SESSION_DIR/framebuffer" -nolisten tcp \
  +extension XTEST +extension RANDR >"$SESSION_DIR/xvfb.log" 2>&1 &
PIDS+=($!)
export DISPLAY=":$display"
export QUILLO_SCREEN_FRAMEBUFFER="$SESSION_DIR/framebuffer/Xvfb_screen0"
for _ in $(seq 100); do
  [[ -e "/tmp/.X11-unix/X$display" ]] && break
  sleep 0.05
done
if ! xdpyinfo >/dev/null 2>&1 && ! xset q >/dev/null 2>&1; then
  # xdpyinfo/xset may be missing; fall back to the socket check above.
  [[ -e "/tmp/.X11-unix/X$display" ]] || { echo "Xvfb did not start" >&2; cat "$SESSION_DIR/xvfb.log" >&2; exit 1; }
fi

# Session bus.
eval "$(dbus-launch --sh-syntax)"
PIDS+=("$DBUS_SESSION_BUS_PID")
export DBUS_SESSION_BUS_ADDRESS

# A tray host's watcher, as a panel runs one: tray icons register with it
# (each registration also lands in QUILLO_TRAY_REGISTRATIONS).
export QUILLO_TRAY_REGISTRATIONS="$SESSION_DIR/tray-registrations.log"
: >"$QUILLO_TRAY_REGISTRATIONS"
/usr/bin/python3 "$(dirname "$0")/status-notifier-watcher.py" "$QUILLO_TRAY_REGISTRATIONS" \
  >"$SESSION_DIR/tray-watcher.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null |
    grep -q 'boolean true' && break
  sleep 0.05
done

# Window manager (EWMH: _NET_ACTIVE_WINDOW, _NET_WM_PID, work areas).
openbox --sm-disable >"$SESSION_DIR/openbox.log" 2>&1 &
PIDS+=($!)

# Keyring: a fresh login keyring, unlocked. The password is a throw-away one:
# an empty password would leave the keyring without its default collection.
eval "$(printf 'quillo-session' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
if [[ -n "${GNOME_KEYRING_CONTROL:-}" ]]; then export GNOME_KEYRING_CONTROL; fi
# The daemon forks away; find ours by the private runtime directory it uses.
for pid in $(pgrep -f 'gnome-keyring-daemon' || true); do
  if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
    PIDS+=("$pid")
  fi
done

# Give the window manager a moment to take the screen (bounded).
for _ in $(seq 50); do
  if xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && \
     xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; then break; fi
  sleep 0.1
done

set +e
"$@"
status=$?
set -e
exit "$status"
