#!/usr/bin/env bash
# fuzz/run.sh SECONDS [JOBS]: builds the fuzz target (clang, in build-fuzz),
# makes a seed corpus from generated bases, and fuzzes for SECONDS.
# New inputs go to build-fuzz/corpus; a crash is left as build-fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
jobs=${2:-1}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKELDORAN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_keldoran fuzz_seeds >/dev/null
mkdir -p build-fuzz/corpus
./build-fuzz/fuzz_seeds build-fuzz/seeds 64
./build-fuzz/fuzz_keldoran build-fuzz/corpus build-fuzz/seeds \
  -max_total_time="$secs" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -jobs="$jobs" -workers="$jobs" -artifact_prefix=build-fuzz/ -print_final_stats=1
