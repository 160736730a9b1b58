#!/bin/sh
# Checks that the manual page's EXAMPLES say what the installed examples
# say: in its parts on cron, on systemd and on many bases, every line of
# the cron script shown, every cron line and every line of a unit shown (a
# [section] or a Key=value) is a line of one of the example files as this
# build makes them.
#
# check_examples.sh PAGE EXAMPLE_FILE...
# Exits 77 (skipped) when groff is not installed.
set -u

page=$1
shift
. "$(dirname "$0")/check_common.sh"

# Every line of the example files, without the spaces around it.
sed 's/^[[:space:]]*//; s/[[:space:]]*$//' "$@" | sort -u >"$tmp/files.lst"

# The lines the page shows in an example block (indented further than the
# text), with the part of EXAMPLES they are in.
groff -man -Tascii -P-bcou "$page" 2>/dev/null |
  awk '/^[A-Z]/ { inside = ($0 == "EXAMPLES"); next }
       !inside { next }
       /^   [A-Z]/ { part = substr($0, 4); next }
       /^              / { sub(/^ +/, ""); print part "\t" $0 }' >"$tmp/shown.lst"
grep -q '^A nightly check from cron	' "$tmp/shown.lst" || fail "EXAMPLES has no part \"A nightly check from cron\""
grep -q '^A nightly check from systemd	' "$tmp/shown.lst" ||
  fail "EXAMPLES has no part \"A nightly check from systemd\""
grep -q '^Many bases	' "$tmp/shown.lst" || fail "EXAMPLES has no part \"Many bases\""

checked=0
while IFS='	' read -r part line; do
  case $part in
    "A nightly check from cron") ;;
    "A nightly check from systemd" | "Many bases")
      printf '%s\n' "$line" | grep -Eq '^(\[[A-Za-z]+\]|[A-Za-z]+=)' || continue
      ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  grep -Fqx -- "$line" "$tmp/files.lst" || fail "the page shows \"$line\" ($part), which no example file holds"
done <"$tmp/shown.lst"

[ "$status" -eq 0 ] && echo "examples: the $checked lines of the page's units and cron script are the files' own"
exit $status
