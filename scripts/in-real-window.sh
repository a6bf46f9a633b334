#!/usr/bin/env bash
# Runs a command in a real window session: Xvfb (1920x1080, or VELMORA_SCREEN
# such as 1920x1200x24) on a free display with the openbox window manager;
# both end when the command ends.
#   scripts/in-real-window.sh COMMAND [ARG ...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG ...]" >&2; exit 2; }
displayfile="$(mktemp)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f "$displayfile"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 "${VELMORA_SCREEN:-1920x1080x24}" -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
[ -s "$displayfile" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$displayfile")"
openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# Until the window manager has taken the screen, windows are not managed.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
"$@"
