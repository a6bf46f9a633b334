#!/usr/bin/env bash
# The overload figures of the frame path in a real window and headless, side
# by side: framepath_bench --overload under Xvfb with the openbox window
# manager (xcb platform), then on the offscreen platform.
#   bench/real_window.sh [BUILD_DIR]      e.g. build-rel
set -euo pipefail
cd "$(dirname "$0")/.."
bench="$PWD/${1:-build-rel}/bench/framepath_bench"
[ -x "$bench" ] || { echo "build the benchmark first: $bench" >&2; exit 1; }
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

export DISPLAY=:96
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)

echo "== real window (xcb, Xvfb + openbox)"
BENCH_PLATFORM=xcb "$bench" --overload
echo "== offscreen"
BENCH_PLATFORM=offscreen "$bench" --overload
