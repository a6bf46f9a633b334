#!/usr/bin/env bash
# The cost of panels nobody sees: Velmora's CPU (cores, over 10 s) in the dock
# view of the default window with 8 cameras (2 panels shown, 6 behind tabs)
# against 2 cameras, 720p25 H.264 from the RTSP test server, in a real window
# (Xvfb + openbox). Three rounds of each.
#   bench/dock_hidden.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${VELMORA_IN_REAL_WINDOW:-}" ]; then
  VELMORA_IN_REAL_WINDOW=1 exec bash scripts/in-real-window.sh bash "$PWD/bench/dock_hidden.sh" "$@"
fi
build="${1:-build}"
velmora="$PWD/$build/app/velmora"; server_bin="$PWD/$build/tests/rtsp_test_server"
[ -x "$velmora" ] && [ -x "$server_bin" ] || { echo "build first: $velmora, $server_bin" >&2; exit 1; }
work="$(mktemp -d)"; pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
coproc SERVER { exec "$server_bin" --mount /cam=1280x720@25; }
pids+=("$SERVER_PID")
read -r word port <&"${SERVER[0]}"
ticks() { awk '{print $14+$15}' /proc/$1/stat; }
measure() { # N VIEW
  local n=$1 view=$2 home=$work/h$1$2; mkdir -p $home/.velmora
  { printf '['; for i in $(seq $n); do [ $i -gt 1 ] && printf ','; printf '{"name":"Cam %s","protocol":"rtsp","user":"","password":"","ip":"127.0.0.1","port":%s,"stream_path":"cam","resolution":[1280,720]}' $i "$port"; done; printf ']'; } > $home/.velmora/cameras.json
  HOME="$home" "$velmora" >/dev/null 2>&1 & local app=$!
  local win; win="$(xdotool search --sync --onlyvisible --pid "$app" --name 'IP Camera Player' | head -n 1)"
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  sleep 1
  [ "$view" = dock ] && xdotool key --window "$win" ctrl+d
  sleep 1
  xdotool key --window "$win" F5; sleep 5
  local a; a=$(ticks $app); sleep 10; local b; b=$(ticks $app)
  echo "$n cameras, $view: $(python3 -c "print(round(($b-$a)/$(getconf CLK_TCK)/10,3))") cores"
  kill $app; wait $app 2>/dev/null || true
}
for round in 1 2 3; do measure 8 dock; measure 2 dock; done
