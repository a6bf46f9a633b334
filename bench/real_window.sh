#!/usr/bin/env bash
# A frame-path benchmark in a real window and headless, side by side: under
# Xvfb with the openbox window manager (xcb platform), then on the offscreen
# platform.
#   bench/real_window.sh [BUILD_DIR] [BENCHMARK ...]    e.g. build-rel ratio latency
# Benchmarks: opening (Start All to every camera's first picture, 16 healthy,
# and 4 hung beside 12 healthy), ratio (CPU per camera against the
# decode-only floor at 1, 4 and 8 cameras), latency (glass-to-glass at 1 and 4
# cameras), overload (8 and 16 cameras: memory, lag, skipped frames, the
# window's answer time). By default ratio and latency.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$PWD/${1:-build-rel}"
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(ratio latency)
for name in "${names[@]}"; do
  bench="$build/bench/${name#--}_bench"
  [ -x "$bench" ] || { echo "build the benchmark first: $bench" >&2; exit 1; }
  echo "== $name: real window (xcb, Xvfb + openbox)"
  BENCH_PLATFORM=xcb bash scripts/in-real-window.sh "$bench" 2>/dev/null
  echo "== $name: offscreen"
  BENCH_PLATFORM=offscreen "$bench" 2>/dev/null
done
