#!/bin/sh
# Rewrites the sample reports in README.md from what the built program prints
# on the sample base today: run from the top of the source tree after a
# build. Each report sits between a "<!-- BEGIN sample:NAME -->" and an
# "<!-- END sample:NAME -->" line; nothing else in README.md is touched.
#
# The commands are the ones the README shows: the report on the sample as
# built, the repair on a copy of it, and the check of the repaired copy.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/keldoran" ] && [ -x "$build/keldoran-mkbase" ] || {
  echo "build first: $build/keldoran and $build/keldoran-mkbase are needed" >&2
  exit 1
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One shell session: the command after "$ ", what it printed, and its exit
# status. Carriage returns (the waiting-chain pass counts users on standard
# output with them) are shown as a terminal shows them: each piece of a line
# overwrites the one before from the first column.
session() {
  name=$1
  shift
  {
    printf '$ %s\n' "$*"
    set +e
    sh -c "$*" 2>&1
    rc=$?
    set -e
    printf '$ echo $?\n%d\n' "$rc"
  } | awk '{
      n = split($0, piece, "\r"); line = ""
      for (k = 1; k <= n; k++)
        line = piece[k] substr(line, length(piece[k]) + 1)
      print line
    }' >"$tmp/$name"
}

rm -rf "$build/sample" "$build/sample-fix"
session report "./$build/keldoran-mkbase --force sample/board.txt $build/sample && (cd $build/sample && ../keldoran files=enc)"
session fix "cp -r $build/sample $build/sample-fix && (cd $build/sample-fix && ../keldoran fixup files=enc)"
session again "(cd $build/sample-fix && ../keldoran files=enc)"

awk -v dir="$tmp" '
  /^<!-- BEGIN sample:[a-z]+ -->$/ {
    print
    name = $0
    sub(/^<!-- BEGIN sample:/, "", name)
    sub(/ -->$/, "", name)
    print "```"
    while ((getline line < (dir "/" name)) > 0) print line
    close(dir "/" name)
    print "```"
    skipping = 1
    next
  }
  /^<!-- END sample:[a-z]+ -->$/ { skipping = 0 }
  !skipping
' README.md >"$tmp/README.md"
cp "$tmp/README.md" README.md
echo "README.md: sample reports refreshed"
