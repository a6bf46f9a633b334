#!/usr/bin/env bash
# The frame path in a real window and headless, side by side: framepath_bench
# under Xvfb with the openbox window manager (xcb platform), then on the
# offscreen platform.
#   bench/real_window.sh [BUILD_DIR] [MODE ...]     e.g. build-rel --ratio --latency
# Modes: --opening (Start All to every camera's first picture, 16 healthy, and
# 4 hung beside 12 healthy), --ratio (CPU per camera against the decode-only floor at 1, 4 and 8
# cameras), --latency (glass-to-glass at 1 and 4 cameras), --overload (8 and
# 16 cameras: memory, lag, skipped frames, the window's answer time). By
# default --ratio and --latency.
set -euo pipefail
cd "$(dirname "$0")/.."
bench="$PWD/${1:-build-rel}/bench/framepath_bench"
shift || true
[ -x "$bench" ] || { echo "build the benchmark first: $bench" >&2; exit 1; }
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(--ratio --latency)
for mode in "${modes[@]}"; do
  echo "== $mode: real window (xcb, Xvfb + openbox)"
  BENCH_PLATFORM=xcb bash scripts/in-real-window.sh "$bench" "$mode" 2>/dev/null
  echo "== $mode: offscreen"
  BENCH_PLATFORM=offscreen "$bench" "$mode" 2>/dev/null
done
