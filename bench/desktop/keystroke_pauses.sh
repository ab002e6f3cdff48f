#!/usr/bin/env bash
# Which pauses real applications need between synthetic key events: sends
# the copy keystroke (the paste keystroke to the terminal) RUNS times for
# each key-event pause and settle pause, and counts what arrived. Uses the
# applications that are installed: the fixture GTK text application, a Qt
# text edit (python3-pyqt5), a browser text area (chromium), a terminal in
# raw mode (xterm). Not a test: it prints a table.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR="${QUILLO_BUILD_DIR:-build}"
cmake --build "$BUILD_DIR" -j2 --target quillo_desktop_bench quillo_text_app >/dev/null
export QUILLO_BENCH="$PWD/$BUILD_DIR/bench/desktop/quillo_desktop_bench"
export QUILLO_TEXT_APP="$PWD/$BUILD_DIR/tests/fixtures/quillo_text_app"
export RUNS="${RUNS:-30}"
exec scripts/with-desktop.sh bash -c '
set -u
work=$(mktemp -d)
trap "rm -rf $work" EXIT
pauses="0 1 2"
probe() {  # label
  for kp in $pauses; do for st in 0 10; do
    "$QUILLO_BENCH" pauses "$kp" "$st" "$RUNS" copy "probe selection" | sed "s/^/$1 /"
  done; done
}
focus() { xdotool search --sync --name "$1" windowactivate --sync >/dev/null 2>&1; sleep 0.5; }

exec 3> >("$QUILLO_TEXT_APP" Probe 1 >/dev/null)
sleep 1.5; echo "set 1 probe selection" >&3; sleep 0.5
probe gtk
echo quit >&3

if /usr/bin/python3 -c "import PyQt5" 2>/dev/null; then
  cat > "$work/qt.py" <<PY
import sys
from PyQt5.QtWidgets import QApplication, QPlainTextEdit
app = QApplication(sys.argv)
w = QPlainTextEdit(); w.setWindowTitle("QtProbe"); w.setPlainText("probe selection")
w.selectAll(); w.resize(400, 200); w.show(); app.exec_()
PY
  /usr/bin/python3 "$work/qt.py" & pid=$!
  sleep 3; focus QtProbe; probe qt; kill $pid
else echo "qt: python3-pyqt5 not installed, skipped"; fi

if command -v chromium >/dev/null; then
  cat > "$work/page.html" <<HTML
<!doctype html><title>BrowserProbe</title><textarea id=t autofocus>probe selection</textarea>
<script>onload=()=>{const t=document.getElementById("t");t.focus();t.select();};</script>
HTML
  chromium --no-sandbox --user-data-dir="$work/chromium" --no-first-run --disable-gpu \
    --app="file://$work/page.html" >/dev/null 2>&1 & pid=$!
  sleep 6; focus BrowserProbe; probe browser; kill $pid
else echo "browser: chromium not installed, skipped"; fi

if command -v xterm >/dev/null; then
  out="$work/term.out"; : > "$out"
  xterm -T TermProbe -e sh -c "stty raw -echo; stdbuf -o0 od -An -tx1 -w1 -v > $out" & pid=$!
  sleep 2; focus TermProbe
  for kp in $pauses; do for st in 0 10; do
    before=$(wc -l < "$out")
    "$QUILLO_BENCH" pauses "$kp" "$st" "$RUNS" paste >/dev/null; sleep 0.5
    good=$(tail -n +$((before+1)) "$out" | grep -c " 16$" || true)
    other=$(tail -n +$((before+1)) "$out" | grep -vc " 16$" || true)
    echo "terminal paste key-pause=${kp}ms settle=${st}ms: $good/$RUNS arrived as Control+V, $other other bytes"
  done; done
  kill $pid
else echo "terminal: xterm not installed, skipped"; fi
'
