#!/usr/bin/env bash
# Builds the checker profile-guided in BUILD_DIR (GCC): first instrumented,
# then trained on generated bases, healthy and damaged, in report and in fix
# mode, then built again from the profile. Not the default build: the gain
# depends on how like the training a real base is, and the profile must be
# made anew whenever the code changes. Usage: bench/pgo.sh BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$1
cmake -S "$src" -B "$build" -DKELDORAN_PGO=generate >/dev/null
rm -rf "$build/pgo"
cmake --build "$build" -j"$(nproc)" --target keldoran genbase >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/keldoran-pgo-XXXXXX")
trap 'rm -rf "$work"' EXIT
for damage in 0 0.05 0.3; do
  rm -rf "$work/base"
  "$build/genbase" --seed 11 --records 65534 --damage "$damage" "$work/base" 2>/dev/null
  for args in "files=enc" "fixup files=enc userlog"; do
    # shellcheck disable=SC2086
    (cd "$work/base" && "$build/keldoran" $args >/dev/null) || true
  done
done
cmake -S "$src" -B "$build" -DKELDORAN_PGO=use >/dev/null
cmake --build "$build" -j"$(nproc)" --target keldoran >/dev/null
echo "profile-guided checker: $build/keldoran"
