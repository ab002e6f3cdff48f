#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Quillo,
# then the pages' npm packages. Safe to run again: it installs only what is
# missing. Needs root (or sudo) for apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev
  libcurl4-openssl-dev nlohmann-json3-dev libsodium-dev zlib1g-dev libasio-dev libx11-dev libxtst-dev libxfixes-dev libxres-dev
  libglib2.0-bin
  # the pages' texts carry emoji (a warning sign, a light bulb)
  fonts-noto-color-emoji
  # Wayland sessions: the client library and its code generator, XKB keymaps,
  # layer-shell for the prompt window
  libwayland-dev libwayland-bin libxkbcommon-dev libgtk-layer-shell-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb openbox xdotool xclip wmctrl x11-utils x11-xkb-utils x11-xserver-utils
  gnome-keyring dbus dbus-x11 python3 python3-websocket python3-numpy python3-gi procps
  # the configuration window's end-to-end test reads the keyring and the screen
  libsecret-tools x11-apps
  # the screen checks run once under a compositing manager
  xcompmgr
  # the page tests: WebKitGTK's WebDriver (drives its MiniBrowser) and a
  # settings daemon that plays the desktop's light or dark appearance
  webkit2gtk-driver xsettingsd
  # applications nobody here wrote, whose selection the tests capture and
  # paste back into (tests/e2e/test_real_apps.py); chromium is also typed
  # into by bench/desktop/keystroke_pauses.sh
  chromium firefox-esr mousepad featherpad xterm vim-gtk3
  # Wayland sessions, headless: a compositor, its screenshots, and a
  # virtual keyboard for the seat and the test's own keys
  sway grim wtype
  # GNOME's keyboard schemas: the custom shortcuts the Settings card adds
  gnome-settings-daemon-common
  # the desktop portal's frontend, which the portal tests run with a
  # scripted backend of their own (tests/portal)
  xdg-desktop-portal
  # updates and packaging: signatures made by the real tool, the .deb checked
  minisign lintian dpkg-dev
)
# Installed without what they recommend, which is a whole GNOME desktop:
# GNOME's compositor run headless with its own desktop portal, and PipeWire
# with a session manager and GStreamer's reader, which carry its screen out.
BARE_PACKAGES=(
  mutter xdg-desktop-portal-gnome
  pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-tools
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for pkg in "${PACKAGES[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
missing_bare=()
for pkg in "${BARE_PACKAGES[@]}"; do
  installed "$pkg" || missing_bare+=("$pkg")
done
# The pages need Node.js 20 or later with npm.
if ! command -v node >/dev/null || ! node -e 'process.exit(+process.versions.node.split(".")[0] >= 20 ? 0 : 1)'; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]} + ${#missing_bare[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "Installing: ${missing[*]} ${missing_bare[*]}"
  $SUDO apt-get update -qq
  if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  fi
  if ((${#missing_bare[@]})); then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing_bare[@]}"
  fi
fi

if [[ ! -d ui/node_modules ]] || [[ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]]; then
  (cd ui && npm ci --no-audit --no-fund)
fi
