#!/usr/bin/env bash
# The program as users run it, beside other players, in one real window
# session (Xvfb 1600x1000 with openbox): Velmora in its own window of
# 1580x940 with every camera on one page, N mpv windows and N ffplay windows
# tiled over the same area, and N `ffmpeg -threads 1 -f null` as the floor,
# all playing 720p25 H.264 from the RTSP test server over TCP; and, as the
# least any window pays to show them, N pictures already converted painted
# 25 times a second in a window of the same size (build/bench/paint_floor).
# Prints the CPU per camera (cores) of each, and the pictures Velmora showed
# per second.
#   bench/side_by_side.sh [BUILD_DIR] [N ...]        (N: 1 4 16 by default)
# mpv is left out where it is not installed (apt-get install mpv).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${SIDE_BY_SIDE_INSIDE:-}" ]; then
  SIDE_BY_SIDE_INSIDE=1 VELMORA_SCREEN=1600x1000x24 exec bash scripts/in-real-window.sh \
    bash "$0" "$@"
fi
build="$PWD/${1:-build}"
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 4 16)
velmora="$build/app/velmora"
server_bin="$build/tests/rtsp_test_server"
paint_floor="$build/bench/paint_floor"
for f in "$velmora" "$server_bin" "$paint_floor"; do
  [ -x "$f" ] || { echo "build it first: $f" >&2; exit 1; }
done
warm=${WARM_SECONDS:-10}
span=${MEASURE_SECONDS:-20}
hz=$(getconf CLK_TCK)

work="$(mktemp -d)"
started=()
finish() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 120 \
  -c:v libx264 -preset veryfast -tune zerolatency -g 25 -bf 0 -pix_fmt yuv420p "$work/hd.mkv"
# The server plays the file once for all its clients: one server for each
# measurement, so that every one sees the stream from its start.
server_pid=
start_server() {
  rm -f "$work/server.in" "$work/server.out"
  mkfifo "$work/server.in"
  "$server_bin" --file "/hd=$work/hd.mkv" <"$work/server.in" >"$work/server.out" 2>/dev/null &
  server_pid=$!
  started+=("$server_pid")
  exec 7>"$work/server.in" # the server ends when this closes
  local _
  for _ in $(seq 100); do grep -q '^PORT' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -n 's/^PORT //p' "$work/server.out" | head -n 1)
  [ -n "$port" ] || { echo "the RTSP test server did not start" >&2; exit 1; }
  url="rtsp://127.0.0.1:$port/hd"
}
stop_server() {
  exec 7>&-
  wait "$server_pid" 2>/dev/null || true
}

# CPU ticks of these processes so far, every thread's.
ticks() {
  local total=0 pid
  for pid in "$@"; do
    # One that ended is told: its ticks are gone, and the figure with them.
    [ -r "/proc/$pid/stat" ] || { echo "process $pid ended early" >&2; continue; }
    # Fields 14 and 15 (user, system) after the command's closing parenthesis.
    set -- $(sed 's/.*) //' "/proc/$pid/stat")
    total=$((total + ${12} + ${13}))
  done
  echo "$total"
}
# Cores per camera the processes took over the measured span.
measure() {
  local n=$1
  shift
  sleep "$warm"
  local before after
  before=$(ticks "$@")
  sleep "$span"
  after=$(ticks "$@")
  awk -v t=$((after - before)) -v hz="$hz" -v s="$span" -v n="$n" \
    'BEGIN { printf "%.3f", t / hz / s / n }'
}
stop_all() {
  local pid _
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  # A player that does not end on SIGTERM within 5 s (ffplay may not) is
  # killed.
  for _ in $(seq 50); do
    local alive=no
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=yes; done
    [ "$alive" = yes ] || break
    sleep 0.1
  done
  for pid in "$@"; do kill -9 "$pid" 2>/dev/null || true; done
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}
# The tiles of N windows over 1580x940 at (10, 10).
tile() {
  local n=$1 i=$2 cols rows
  cols=$(awk -v n="$n" 'BEGIN { c = int(sqrt(n)); if (c * c < n) c++; print c }')
  rows=$(((n + cols - 1) / cols))
  local w=$((1580 / cols)) h=$((940 / rows))
  echo "$w $h $((10 + (i % cols) * w)) $((10 + (i / cols) * h))"
}

velmora_run() {
  local n=$1 maximised=$2 home="$work/home-$1-$2"
  start_server
  mkdir -p "$home/.velmora"
  {
    printf '['
    for i in $(seq 0 $((n - 1))); do
      [ "$i" -eq 0 ] || printf ','
      printf '{"name":"Camera %d","ip":"127.0.0.1","port":%d,"stream_path":"hd","resolution":[1280,720]}' \
        $((i + 1)) "$port"
    done
    printf ']'
  } >"$home/.velmora/cameras.json"
  local playing
  playing=$(seq -s, 0 $((n - 1)))
  printf '{"view":"grid","start_cameras":true,"playing":[%s],"cells_per_page":%d,"tour_seconds":0}' \
    "$playing" "$n" >"$home/.velmora/window.json"
  HOME="$home" XDG_RUNTIME_DIR="$home" DBUS_SESSION_BUS_ADDRESS=disabled: \
    "$velmora" --print-rates >"$work/rates-$n-$maximised" 2>/dev/null &
  local pid=$!
  started+=("$pid")
  local wid
  wid=$(xdotool search --sync --onlyvisible --name "IP Camera Player" | head -n 1)
  if [ "$maximised" = yes ]; then
    wmctrl -i -r "$wid" -b add,maximized_vert,maximized_horz
  else
    xdotool windowmove "$wid" 10 10 windowsize "$wid" 1580 940
  fi
  local cpu
  cpu=$(measure "$n" "$pid")
  stop_all "$pid"
  stop_server
  # The rate lines of the measured span: one each 5 s since the start.
  local shown
  shown=$(grep -o '[0-9.]* a camera' "$work/rates-$n-$maximised" |
    tail -n +$((warm / 5 + 1)) | head -n $((span / 5)) |
    awk '{ s += $1; k++ } END { if (k) printf "%.1f", s / k; else print "-" }')
  echo "$cpu $shown"
}

# The painting alone: N views in one window of Velmora's size.
paint_run() {
  local n=$1 maximised=$2
  "$paint_floor" "$n" >/dev/null 2>&1 &
  local pid=$!
  started+=("$pid")
  local wid
  wid=$(xdotool search --sync --onlyvisible --name "Paint floor" | head -n 1)
  if [ "$maximised" = yes ]; then
    wmctrl -i -r "$wid" -b add,maximized_vert,maximized_horz
  else
    xdotool windowmove "$wid" 10 10 windowsize "$wid" 1580 940
  fi
  measure "$n" "$pid"
  stop_all "$pid"
}

players_run() {
  local n=$1
  shift
  start_server
  local pids=() i
  for i in $(seq 0 $((n - 1))); do
    read -r w h x y < <(tile "$n" "$i")
    case "$1" in
      mpv) mpv --no-config --really-quiet --no-audio --no-border --rtsp-transport=tcp \
        --geometry="${w}x${h}+${x}+${y}" "${@:2}" "$url" >/dev/null 2>&1 & ;;
      ffplay) ffplay -hide_banner -loglevel error -an -rtsp_transport tcp -noborder \
        -x "$w" -y "$h" -left "$x" -top "$y" "$url" >/dev/null 2>&1 & ;;
      floor) ffmpeg -hide_banner -loglevel error -threads 1 -rtsp_transport tcp -i "$url" \
        -f null - >/dev/null 2>&1 & ;;
    esac
    pids+=($!)
  done
  started+=("${pids[@]}")
  measure "$n" "${pids[@]}"
  stop_all "${pids[@]}"
  stop_server
}

have_mpv=no
command -v mpv >/dev/null && have_mpv=yes
printf '%-14s %8s %10s %8s %10s %8s %8s %14s %10s %14s\n' "N" "Velmora" "shown/s" "mpv" \
  "mpv 1 thr" "ffplay" "floor" "Velmora/floor" "painting" "floor+painting"
row() {
  local n=$1 maximised=$2 label=$3
  read -r velmora_cpu shown < <(velmora_run "$n" "$maximised")
  local mpv_cpu=- mpv1_cpu=-
  if [ "$have_mpv" = yes ]; then
    mpv_cpu=$(players_run "$n" mpv)
    mpv1_cpu=$(players_run "$n" mpv --vd-lavc-threads=1)
  fi
  local ffplay_cpu floor_cpu paint_cpu
  ffplay_cpu=$(players_run "$n" ffplay)
  floor_cpu=$(players_run "$n" floor)
  paint_cpu=$(paint_run "$n" "$maximised")
  printf '%-14s %8s %10s %8s %10s %8s %8s %14s %10s %14s\n' "$label" "$velmora_cpu" "$shown" \
    "$mpv_cpu" "$mpv1_cpu" "$ffplay_cpu" "$floor_cpu" \
    "$(awk -v a="$velmora_cpu" -v b="$floor_cpu" 'BEGIN { printf "%.2f", a / b }')" "$paint_cpu" \
    "$(awk -v a="$paint_cpu" -v b="$floor_cpu" 'BEGIN { printf "%.2f", (a + b) / b }')"
}
for n in "${counts[@]}"; do
  row "$n" no "$n"
  [ "$n" -ne 1 ] || row 1 yes "1 maximised"
done
