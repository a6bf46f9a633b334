#!/usr/bin/env bash
# Cameras with a main and a sub-stream in a real window: substreams_bench
# under Xvfb (1920x1200) with the openbox window manager.
#   bench/substreams.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bench="$PWD/${1:-build}/bench/substreams_bench"
[ -x "$bench" ] || { echo "build the benchmark first: $bench" >&2; exit 1; }
VELMORA_SCREEN=1920x1200x24 BENCH_PLATFORM=xcb bash scripts/in-real-window.sh "$bench" 2>/dev/null
