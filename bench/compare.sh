#!/usr/bin/env bash
# Holds a build of the checker against another, run for run: the report
# text, the exit code and every byte of the base afterwards must be the
# same, on generated bases clean and damaged, of several sizes, in report
# and in fix mode (with files= and userlog, so that every pass runs), and a
# second fix run on the repaired base. A change made for speed must change
# none of it.
#
# Usage: bench/compare.sh REFERENCE_BUILD_DIR BUILD_DIR
# The generator of BUILD_DIR makes the bases. Prints one line per base and
# ends with a count of differences; exit code 1 when there are any.
set -euo pipefail
ref=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/keldoran-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

# records damage seed [boards with a directory, of 63]
bases="1 0 1
5 0.5 2
100 0 3
100 0.3 4
1000 0.05 5
1000 0.3 6
8000 0 7
8000 0.1 8
32750 0.02 9
32751 0.2 10
40000 0.05 11
65534 0 7
65534 0.3 7
65534 0.9 12
65534 0 13 25
65534 0.1 14 25
8000 0.3 15 3
3000 0.2 16 0"

# Runs build $1's checker in directory $2 with the arguments after; leaves
# the report in $2.out, the exit code in $2.rc.
run() {
  local kel=$1/keldoran dir=$2
  shift 2
  local rc=0
  (cd "$dir" && "$kel" "$@") >"$dir.out" 2>&1 || rc=$?
  echo "$rc" >"$dir.rc"
}

# A digest of everything in a base directory: names and bytes.
digest() { (cd "$1" && find . -type f | LC_ALL=C sort | xargs md5sum) | md5sum; }

differences=0
while read -r records damage seed directories; do
  directories=${directories:-63}
  name="r$records-d$damage-s$seed"
  [ "$directories" = 63 ] || name="$name-t$directories"
  "$new/genbase" --seed "$seed" --records "$records" --damage "$damage" \
    --directories "$directories" "$work/pristine" 2>/dev/null
  result=same
  for args in "files=enc" "files=enc userlog" "fixup files=enc userlog" "fixup files=enc"; do
    for b in ref new; do
      rm -rf "$work/$b"
      cp -a "$work/pristine" "$work/$b"
      build=$ref
      [ "$b" = new ] && build=$new
      # shellcheck disable=SC2086
      run "$build" "$work/$b" $args
      case $args in fixup*)
        # The second run on the repaired base.
        mv "$work/$b.out" "$work/$b.first"
        # shellcheck disable=SC2086
        run "$build" "$work/$b" $args
        cat "$work/$b.first" "$work/$b.out" >"$work/$b.both"
        mv "$work/$b.both" "$work/$b.out" ;;
      esac
    done
    if ! cmp -s "$work/ref.out" "$work/new.out" || ! cmp -s "$work/ref.rc" "$work/new.rc" ||
      [ "$(digest "$work/ref")" != "$(digest "$work/new")" ]; then
      result="DIFFERS with '$args'"
      differences=$((differences + 1))
      diff "$work/ref.out" "$work/new.out" | head -5 || true
    fi
  done
  rm -rf "$work/pristine"
  printf '%-24s %s\n' "$name" "$result"
done <<<"$bases"
echo "$differences differences"
[ "$differences" -eq 0 ]
