#!/usr/bin/env bash
# Installs the dependencies, builds Velmora with its tests and runs them all.
#   scripts/test.sh                       the normal build
#   scripts/test.sh address,undefined     the same under AddressSanitizer and UBSan
#   scripts/test.sh thread                under ThreadSanitizer
# The normal build also runs every fuzz target for FUZZ_SECONDS (30) each.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize="${1:-}"
build="build"
[ -n "$sanitize" ] && build="build-${sanitize//,/-}"

bash scripts/install-deps.sh
# The layers before the build: a breach fails at once. (After the install,
# so that Qt's headers tell which ones are widgets.)
bash scripts/check-layers.sh
# Tests and benchmarks on, whatever an earlier command (the run command
# builds without them) left in the build folder's cache.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE="$sanitize" \
  -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=ON
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
# Library leaks outside this program's code (fontconfig, GStreamer) are not ours to report.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Child processes (test peers) are started by fork from threaded tests.
export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/tests/tsan.supp}"
if [ -z "$sanitize" ]; then
  bash scripts/fuzz.sh
  bash scripts/package.sh "$build"
fi
cd "$build"
# A run in which no test runs is a failure, not a pass.
ctest --output-on-failure -j2 --no-tests=error
