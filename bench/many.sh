#!/usr/bin/env bash
# Prints how many bases a host checks a second, as a sysop with many boards
# would check them: one report run a base, started in the base's directory
# by xargs and sh as the manual's "Many bases" shows, on one core (taskset)
# and with xargs -P over PARALLEL processes.
# Usage: bench/many.sh BUILD_DIR [BASES [RECORDS [PARALLEL]]]
# Bases come from the generator (BUILD_DIR/genbase), clean, seed 1 to BASES;
# each is checked ROUNDS=3 times a round, the best of three rounds printed.
set -euo pipefail
build=$(cd "$1" && pwd)
bases=${2:-200}
records=${3:-3000}
parallel=${4:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/keldoran-many-XXXXXX")
trap 'rm -rf "$work"' EXIT
kel=$build/keldoran

for i in $(seq 1 "$bases"); do
  "$build/genbase" --seed "$i" --records "$records" --damage 0 "$work/base$i" >/dev/null 2>&1
done
for _ in 1 2 3; do ls -d "$work"/base*; done >"$work/list"
runs=$(wc -l <"$work/list")
# Read once, so that every round finds the bases in the page cache.
cat "$work"/base*/*.BBS >/dev/null

# best CMD...: the shortest of three timed runs of CMD, in seconds.
best() {
  local b=
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@"
    t1=$(date +%s.%N)
    b=$(awk -v a="$t0" -v z="$t1" -v b="$b" 'BEGIN { t = z - a; print (b == "" || t < b) ? t : b }')
  done
  echo "$b"
}
check_all() {  # check_all P: every base in the list, P at a time
  xargs -P "$1" -I {} sh -c 'cd {} && exec "$0" quiet files=enc' "$kel" <"$work/list"
}
one=$(best taskset -c 0 bash -c "$(declare -f check_all); work=$work kel=$kel check_all 1")
many=$(best check_all "$parallel")
awk -v n="$runs" -v r="$records" -v one="$one" -v many="$many" -v p="$parallel" 'BEGIN {
  printf "bases of %d records, %d runs of keldoran quiet files=enc\n", r, n
  printf "  one core (xargs -P 1):  %6.0f bases a second, %.2f ms a base\n", n / one, 1000 * one / n
  printf "  xargs -P %d:             %6.0f bases a second\n", p, n / many
}'
