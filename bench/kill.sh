#!/usr/bin/env bash
# Kills real fix runs at random moments and checks what the next run finds.
# Usage: bench/kill.sh BUILD_DIR [TRIALS] [SEED]
#
# A damaged full-size base (the generator's, seed 7) is fixed once and twice
# without interruption, for the checksums of those two bases. Each trial
# then starts a fix run on a fresh copy, kills it after a random delay within
# the run's length (SIGKILL, or SIGTERM on every fourth trial), and runs fixup
# again: what that run leaves must be the once- or the twice-fixed base (it
# found the base as it was before the killed run, or as a whole run leaves
# it). The delays come from SEED, so a failing trial can be run again.
set -euo pipefail
build=$(cd "$1" && pwd)
trials=${2:-20}
RANDOM=${3:-1}
kel=$build/keldoran
work=$(mktemp -d "${TMPDIR:-/tmp}/keldoran-kill-XXXXXX")
trap 'rm -rf "$work"' EXIT

sum() { (cd "$1" && find . -type f ! -name KELDORAN.JNL | LC_ALL=C sort | xargs md5sum | md5sum); }
fix() { (cd "$1" && "$kel" fixup files=enc userlog >/dev/null) || true; }

"$build/genbase" --seed 7 --records 65534 --damage 0.3 "$work/base" >/dev/null
cp -a "$work/base" "$work/once"
start=$(date +%s%N)
fix "$work/once"
ms=$((($(date +%s%N) - start) / 1000000))
cp -a "$work/once" "$work/twice"
fix "$work/twice"
once=$(sum "$work/once")
twice=$(sum "$work/twice")
echo "uninterrupted fix run: ${ms} ms"

ok=0 rolled=0 finished=0 term=0
for ((t = 1; t <= trials; ++t)); do
  rm -rf "$work/t"
  cp -a "$work/base" "$work/t"
  delay=$((RANDOM % (ms + 20)))
  sig=KILL
  ((t % 4 == 0)) && sig=TERM
  (cd "$work/t" && exec "$kel" fixup files=enc userlog >"$work/killed.out") &
  pid=$!
  sleep "$(printf '0.%03d' "$delay")" 2>/dev/null || sleep 0
  kill -s "$sig" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$sig" = TERM ] && grep -q "Interrupted - no repair was written" "$work/killed.out" && term=$((term + 1))
  if [ -e "$work/t/KELDORAN.JNL" ]; then
    (cd "$work/t" && "$kel" fixup files=enc userlog >"$work/next.out") || true
    grep -q "^Rolled back" "$work/next.out" && rolled=$((rolled + 1))
    grep -q "^Finished" "$work/next.out" && finished=$((finished + 1))
  else
    fix "$work/t"
  fi
  now=$(sum "$work/t")
  if [ "$now" = "$once" ] || [ "$now" = "$twice" ]; then
    ok=$((ok + 1))
  else
    echo "trial $t: killed ($sig) after ${delay} ms: the base is neither as before nor as fixed" >&2
  fi
done
echo "trials: $trials, sound: $ok (journal rolled back: $rolled, finished: $finished; SIGTERM runs that said they stopped: $term)"
[ "$ok" -eq "$trials" ]
