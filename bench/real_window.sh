#!/usr/bin/env bash
# The overload figures of the frame path in a real window and headless, side
# by side: framepath_bench --overload under Xvfb with the openbox window
# manager (xcb platform), then on the offscreen platform.
#   bench/real_window.sh [BUILD_DIR]      e.g. build-rel
set -euo pipefail
cd "$(dirname "$0")/.."
bench="$PWD/${1:-build-rel}/bench/framepath_bench"
[ -x "$bench" ] || { echo "build the benchmark first: $bench" >&2; exit 1; }
echo "== real window (xcb, Xvfb + openbox)"
BENCH_PLATFORM=xcb bash scripts/in-real-window.sh "$bench" --overload
echo "== offscreen"
BENCH_PLATFORM=offscreen "$bench" --overload
