#!/usr/bin/env bash
# Prints the checker's figures against the I/O floor. Usage: bench/run.sh BUILD_DIR [ROUNDS]
# Bases come from the generator (BUILD_DIR/genbase, or GEN_BUILD/genbase to
# measure an older build on the same bases), deterministic by seed.
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-15}
work=$(mktemp -d "${TMPDIR:-/tmp}/keldoran-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
kel=$build/keldoran
gen_build=$(cd "${GEN_BUILD:-$build}" && pwd)

gen() {  # gen NAME RECORDS DAMAGE [GENBASE OPTIONS]
  local name=$1 records=$2 damage=$3
  shift 3
  mkdir -p "$work/$name"
  "$gen_build/genbase" --seed 7 --records "$records" --damage "$damage" "$@" "$work/$name" >/dev/null
}
copy() {  # copy FROM TO: a base of its own for a fix run to repair
  mkdir -p "$work/$2"
  cp -a "$work/$1/." "$work/$2/"
}
gen healthy 65534 0
gen damaged 65534 0.3
gen none 0 0
gen small 1000 0
gen medium 8000 0
copy damaged damaged-fix
# The shapes of base that cost more than the usual one. A wild base: full
# size, 6 faults, as a board's base is between runs (none of them crossed
# waiting chains, whose pass reads every waiting message on its own, report
# and fix alike); the same with a
# MSG.BBS of 400 MB (message texts), made sparse, which a fix run must not
# read through. A base where only 25 boards have a topic directory. 60,000
# enclosure files, each claimed; and 60,000 orphans for a fix run to delete.
gen wild 65534 0.0001 --seed 9
copy wild wild-fix
copy wild wild-big
truncate -s 400M "$work/wild-big/MSG.BBS"
copy wild-big wild-big-fix
gen few 65534 0 --directories 25
gen enclosed 65534 0 --enclosed 0.92
gen orphans 65534 0 --enclosed 0
(cd "$work/orphans/enc" && seq 1 60000 | sed 's/^/EM/' | xargs touch)
copy orphans orphans-fix

# Report mode must leave every base as it was; check before timing.
before=$(cd "$work/healthy" && cat MSGHDR.BBS MSG.BBS | md5sum)
(cd "$work/healthy" && "$kel" >/dev/null) || test $? -eq 10
after=$(cd "$work/healthy" && cat MSGHDR.BBS MSG.BBS | md5sum)
[ "$before" = "$after" ] || { echo "report mode changed the base" >&2; exit 1; }

cat=$(command -v cat)
cat >"$work/plan" <<PLAN
floor|$work/healthy|-|0|$build/bench_floor MSGHDR.BBS MSG.BBS
cat-x3|$work/healthy|-|0|$cat MSGHDR.BBS MSGHDR.BBS MSGHDR.BBS
healthy-report|$work/healthy|-|0|$kel
healthy-report-tty|$work/healthy|-|1|$kel
damaged-report|$work/damaged|-|0|$kel
damaged-fix|$work/damaged-fix|$work/damaged|0|$kel fixup
none-report|$work/none|-|0|$kel
small-report|$work/small|-|0|$kel
medium-report|$work/medium|-|0|$kel
empty|$work/healthy|-|0|$build/bench_empty
printing|$work/healthy|-|0|$build/bench_printing
wild-report|$work/wild|-|0|$kel
wild-fix|$work/wild-fix|$work/wild|0|$kel fixup
wild-big-fix|$work/wild-big-fix|$work/wild-big|0|$kel fixup
few-report|$work/few|-|0|$kel
enclosed-report|$work/enclosed|-|0|$kel files=enc
ls-f|$work/enclosed|-|0|$(command -v ls) -f enc
orphans-fix|$work/orphans-fix|$work/orphans|0|$kel fixup files=enc
PLAN

"$build/bench_runner" "$work/plan" "$rounds" >"$work/figures"
awk -v rounds="$rounds" '
  { med[$1] = $2; best[$1] = $3; rss[$1] = $4 }
  END {
    printf "%-20s %10s %10s %18s\n", "variant", "median ms", "best ms", "peak KiB (median)"
    n = split("floor cat-x3 healthy-report healthy-report-tty damaged-report damaged-fix none-report small-report medium-report empty printing wild-report wild-fix wild-big-fix few-report enclosed-report ls-f orphans-fix", order, " ")
    for (i = 1; i <= n; i++) { v = order[i]; printf "%-20s %10.2f %10.2f %18d\n", v, med[v], best[v], rss[v] }
    printf "\n(medians of %d interleaved rounds)\n", rounds
    printf "healthy report / cat x3           %6.2fx  (%.2f ms / %.2f ms; target <= 2.0)\n", med["healthy-report"] / med["cat-x3"], med["healthy-report"], med["cat-x3"]
    printf "healthy report / floor            %6.2fx\n", med["healthy-report"] / med["floor"]
    printf "damaged fix / damaged report      %6.2fx  (target <= 3)\n", med["damaged-fix"] / med["damaged-report"]
    printf "wild fix / wild report            %6.2fx  (%.2f ms / %.2f ms; target <= 2.0, stretch 1.5)\n", med["wild-fix"] / med["wild-report"], med["wild-fix"], med["wild-report"]
    printf "wild fix, 400 MB MSG.BBS / small  %6.2fx  (%.2f ms / %.2f ms; target <= 1.2)\n", med["wild-big-fix"] / med["wild-fix"], med["wild-big-fix"], med["wild-fix"]
    printf "report, 60,000 enclosures / ls -f %6.2fx  (%.2f ms / %.2f ms; target <= 2.0)\n", med["enclosed-report"] / med["ls-f"], med["enclosed-report"], med["ls-f"]
    printf "fix run deleting 60,000 orphans   %8.2f ms\n", med["orphans-fix"]
    printf "terminal attached / not           %6.2fx  (target <= 1.10)\n", med["healthy-report-tty"] / med["healthy-report"]
    printf "peak memory above empty program   %6d KiB (target <= 1024)\n", rss["healthy-report"] - rss["empty"]
    printf "  of it, the C and C++ runtimes once used (printing program) %d KiB\n", rss["printing"] - rss["empty"]
    e = med["none-report"]
    printf "time per record (a run on a base of no records, %.2f ms, taken off):\n", e
    printf "  %6d records  %8.3f us\n", 1000, (med["small-report"] - e) * 1000 / 1000
    printf "  %6d records  %8.3f us\n", 8000, (med["medium-report"] - e) * 1000 / 8000
    printf "  %6d records  %8.3f us\n", 65534, (med["healthy-report"] - e) * 1000 / 65534
    # What each record added costs, from one size to the next: the costs
    # that do not grow with the records (the directories, 62 or 63 on every
    # generated base of 1,000 records or more) fall out.
    printf "time per record added:\n"
    printf "  %6d to %6d  %8.3f us\n", 1000, 8000, (med["medium-report"] - med["small-report"]) * 1000 / 7000
    printf "  %6d to %6d  %8.3f us\n", 8000, 65534, (med["healthy-report"] - med["medium-report"]) * 1000 / 57534
  }' "$work/figures"

# Figures that machine noise does not move: the instructions the checker
# executes (counted by callgrind), and its system calls (counted by strace).
# A fix run is counted on a copy of the damaged base of its own, synced
# first, as the timed runs are.
fresh() {  # fresh DIR: a synced copy of the damaged base at DIR
  rm -rf "$1"
  cp -a "$work/damaged" "$1"
  sync "$1"/*.BBS "$1"
}
if command -v valgrind >/dev/null; then
  instructions() {  # instructions DIR [ARGS]: the checker's instruction count on a run there
    local dir=$1
    shift
    (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$kel" "$@" 2>&1 >/dev/null || true) |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  healthy=$(instructions "$work/healthy")
  few=$(instructions "$work/few")
  none=$(instructions "$work/none")
  damaged=$(instructions "$work/damaged")
  fresh "$work/probe"
  damaged_fix=$(instructions "$work/probe" fixup)
  awk -v h="$healthy" -v n="$none" -v d="$damaged" -v f="$damaged_fix" -v w="$few" 'BEGIN {
    printf "\ninstructions, healthy report (callgrind)  %d, %.0f a record (target <= 300)\n", h, (h - n) / 65534
    printf "  where 25 boards have a directory %d, %.0f a record (target <= 300, stretch 250)\n", w, (w - n) / 65534
    printf "  a base of no records %d; damaged report %d, %.0f a record\n", n, d, (d - n) / 65534
    printf "  damaged fix %d, %.0f a record, %.2fx the damaged report\n", f, (f - n) / 65534, f / d
  }'
else
  echo "(valgrind not installed: no instruction counts)"
fi
if command -v strace >/dev/null; then
  reads() {  # reads DIR: the read calls of a report run there
    (cd "$1" && strace -f -c -e trace=read,pread64,readv,preadv "$kel" 2>&1 >/dev/null || true) |
      awk '$NF ~ /^(read|pread64|readv|preadv)$/ { n += $4 } END { print n + 0 }'
  }
  printf "read calls, healthy report %d, damaged report %d\n" "$(reads "$work/healthy")" "$(reads "$work/damaged")"
  # The part of a fix run that waits for the disk: its syncs, each timed
  # (only they stop under strace).
  fresh "$work/probe"
  (cd "$work/probe" && strace -f --seccomp-bpf -T -e trace=fsync,fdatasync "$kel" fixup 2>&1 >/dev/null || true) |
    sed -n 's/.*<\([0-9.]*\)>$/\1/p' |
    awk -v m="$(awk '$1 == "damaged-fix" { print $2 }' "$work/figures")" '
      { s += $1; n++ }
      END { printf "damaged fix: %d syncs, %.2f ms of its %.2f ms (median above)\n", n, s * 1000, m }'
  # The system calls of a fix run that deletes 60,000 orphans, a file: all
  # its calls, and those made once or more for each file.
  rm -rf "$work/probe"
  cp -a "$work/orphans" "$work/probe"
  (cd "$work/probe" && strace -f -c -o "$work/calls" "$kel" fixup files=enc >/dev/null || true)
  awk '$NF ~ /^[a-z_0-9]+$/ && $NF != "total" && $4 ~ /^[0-9]+$/ {
         n += $4; if ($4 >= 60000) { each = each sprintf(" %s %.2f", $NF, $4 / 60000); k += $4 } }
       END { printf "fix run deleting 60,000 orphans: %.2f system calls a file (target <= 3), %.2f of them once a file or more:%s\n", n / 60000, k / 60000, each }' "$work/calls"
  (cd "$work/enclosed" && strace -f -c -o "$work/calls" "$kel" files=enc >/dev/null || true)
  awk '$NF == "newfstatat" { s = $4 } $NF == "getdents64" { g = $4 }
       END { printf "report on 60,000 enclosure files: %d newfstatat, %d getdents64\n", s, g }' "$work/calls"
else
  echo "(strace not installed: no system call counts)"
fi
