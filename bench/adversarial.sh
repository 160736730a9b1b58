#!/usr/bin/env bash
# The slowest bases we know how to build within the rules, timed in both
# modes. Usage: bench/adversarial.sh BUILD_DIR
#   long-chain:  one topic chain of 65,000 messages, its directory listing
#                63 entries deep inside it, so each entry walks the chain back;
#   shared-wait: one waiting chain of 65,000 messages to BOB, and 2,000 users
#                named BOB whose heads all name its first message.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/keldoran-adv-XXXXXX")
trap 'rm -rf "$work"' EXIT

{
  echo "tdir 1 board=1"
  for k in $(seq 1 63); do echo "  entry $k name=Deep$k start=$((65001 - k * 1000))"; done
  echo "msg 2 board=1 tblink=1 tflink=3"
  for n in $(seq 3 65000); do echo "msg $n board=1 tblink=$((n - 1)) tflink=$((n + 1))"; done
  echo "msg 65001 board=1 tblink=65000"
} >"$work/long-chain.txt"

{
  for n in $(seq 1 64999); do echo "msg $n board=2 to=BOB wflink=$((n + 1))"; done
  echo "msg 65000 board=2 to=BOB"
  for u in $(seq 1 2000); do echo "user BOB head=1"; done
} >"$work/shared-wait.txt"

for base in long-chain shared-wait; do
  "$build/keldoran-mkbase" "$work/$base.txt" "$work/$base"
  cp -a "$work/$base" "$work/$base-pristine"
  for mode in report fixup; do
    arg=userlog
    [ "$mode" = fixup ] && arg="fixup userlog"
    cp -a "$work/$base-pristine/." "$work/$base/"
    start=$(date +%s.%N)
    lines=$(cd "$work/$base" && "$build/keldoran" $arg | wc -l) || true
    end=$(date +%s.%N)
    printf '%-12s %-7s %8.2f s  %8d report lines\n' "$base" "$mode" "$(echo "$end - $start" | bc)" "$lines"
  done
done
