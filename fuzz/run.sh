#!/usr/bin/env bash
# fuzz/run.sh SECONDS [JOBS]: builds the fuzz target (clang, in build-fuzz),
# makes a seed corpus from generated bases, and fuzzes for SECONDS.
# New inputs go to build-fuzz/corpus; a crash is left as build-fuzz/crash-*.
# JOBS > 1 runs that many workers, each for SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
jobs=${2:-1}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKELDORAN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_keldoran fuzz_seeds >/dev/null
cd build-fuzz
mkdir -p corpus
./fuzz_seeds seeds 64
if ((jobs > 1)); then
  # Each worker logs to build-fuzz/fuzz-N.log.
  ./fuzz_keldoran corpus seeds -max_total_time="$secs" -max_len=65536 -timeout=20 \
    -rss_limit_mb=2048 -jobs="$jobs" -workers="$jobs" -print_final_stats=1
else
  ./fuzz_keldoran corpus seeds -max_total_time="$secs" -max_len=65536 -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1
fi
