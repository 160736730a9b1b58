#!/usr/bin/env bash
# Builds the fuzz target (clang, in build-fuzz), makes the seed corpus (64
# inputs from generated bases with fixed seeds, and one from each base
# description in fuzz/regressions) and fuzzes.
#
#   fuzz/run.sh --runs N [--seed S]
#       The reproducible run that CI makes: one worker, libFuzzer's seed S
#       (default 1), exactly N inputs, on a corpus made afresh
#       (build-fuzz/repro), without reloading it, and with address-space
#       randomisation off: libFuzzer takes values the target compares into
#       its mutations, pointers among them, so with addresses that change
#       from run to run the inputs would too. The same build fuzzes the same
#       inputs on every run.
#   fuzz/run.sh SECONDS [JOBS]
#       A longer random run: a seed of libFuzzer's choosing, for SECONDS, with
#       JOBS workers (logs in build-fuzz/fuzz-N.log); the inputs it finds
#       stay in build-fuzz/corpus for the next such run.
#
# A crash is left as build-fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="" seed=1
case "${1:-}" in
  --runs)
    runs=${2:?--runs needs a count}
    shift 2
    if [[ "${1:-}" == --seed ]]; then
      seed=${2:?--seed needs a number}
      shift 2
    fi
    ;;
esac
secs=${1:-60}
jobs=${2:-1}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKELDORAN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_keldoran fuzz_seeds >/dev/null
rm -rf build-fuzz/seeds
build-fuzz/fuzz_seeds build-fuzz/seeds 64 fuzz/regressions/*.base
cd build-fuzz
common=(-max_len=65536 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1)
if [[ -n "$runs" ]]; then
  rm -rf repro && mkdir repro
  fixed=(setarch "$(uname -m)" -R)
  "${fixed[@]}" true 2>/dev/null || {
    echo "fuzz/run.sh: cannot turn address randomisation off; this run may not repeat" >&2
    fixed=()
  }
  "${fixed[@]}" ./fuzz_keldoran repro seeds -runs="$runs" -seed="$seed" -reload=0 "${common[@]}"
elif ((jobs > 1)); then
  mkdir -p corpus
  ./fuzz_keldoran corpus seeds -max_total_time="$secs" -jobs="$jobs" -workers="$jobs" "${common[@]}"
else
  mkdir -p corpus
  ./fuzz_keldoran corpus seeds -max_total_time="$secs" "${common[@]}"
fi
