#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) and runs
# each from its seed corpus for FUZZ_SECONDS (30 by default). A crash, a leak
# or a sanitizer report fails the run; the input that did it is kept in
# build-fuzz/crashes.
#   scripts/fuzz.sh [TARGET ...]      all of them when none is named
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
build="build-fuzz"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_listfile fuzz_rtspanswer fuzz_ssdplocation fuzz_description fuzz_credentials fuzz_onvif fuzz_rtspstream fuzz_rtspclient fuzz_soundpayload)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_SANITIZE=address,undefined -DVELMORA_FUZZ=ON \
  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/crashes"
for target in "${targets[@]}"; do
  name="${target#fuzz_}"
  work="$(mktemp -d)"
  cp fuzz/corpus/"$name"/* "$work"/
  echo "== $target: ${seconds} s"
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/crashes/$target-" -print_final_stats=0 "$work" 2>"$build/$target.log" || {
    tail -n 40 "$build/$target.log"
    echo "$target: FAILED (input kept in $build/crashes)"
    rm -rf "$work"
    exit 1
  }
  tail -n 1 "$build/$target.log"
  rm -rf "$work"
done
echo "fuzzing: ${#targets[@]} targets ran ${seconds} s each without a crash"
