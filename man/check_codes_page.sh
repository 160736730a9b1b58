#!/bin/sh
# Checks the page of the log's codes: it renders without a warning, and it
# lists, each once and with its kind, every code of the table of report
# lines that the log carries (a finding, an action or a failure), and no
# other. The table is read from the source, not from the program that
# wrote the page, so that a page made from another table, or not made
# again, is caught.
#
# check_codes_page.sh PROBLEMS_H PAGE
# Exits 77 (skipped) when groff is not installed.
set -u

table=$1
page=$2
. "$(dirname "$0")/check_common.sh"

renders_cleanly "$page"

# The table's rows: "  X(code, kind, ...".
sed -n 's/^  X(\([a-z0-9_]*\), \([a-z]*\),.*/\1 \2/p' "$table" |
  awk '$2 == "finding" || $2 == "action" || $2 == "failure"' >"$tmp/table.lst"
[ -s "$tmp/table.lst" ] || fail "found no row in $table: update this test"
# The page's entries, rendered: a code alone at the margin of CODES, its
# kind first on the line after it.
groff -man -Tascii -P-bcou "$page" 2>/dev/null |
  awk '/^[A-Z]/ { inside = ($0 == "CODES"); next }
       inside && code != "" { split($1, w, /[,;]/); print code, w[1]; code = ""; next }
       inside && /^       [a-z0-9_]+$/ { code = $1 }' >"$tmp/page.lst"

while read -r code kind; do
  n=$(grep -c "^$code " "$tmp/page.lst")
  [ "$n" -eq 1 ] || fail "the page lists $code $n times, not once"
  grep -qx "$code $kind" "$tmp/page.lst" || fail "the page does not give $code as a $kind"
done <"$tmp/table.lst"
while read -r code kind; do
  grep -qx "$code $kind" "$tmp/table.lst" || fail "the page lists $code ($kind), which the log does not carry"
done <"$tmp/page.lst"

if [ "$status" -eq 0 ]; then
  echo "codes page: renders cleanly; lists the $(wc -l <"$tmp/table.lst") codes of the log, each with its kind"
fi
exit $status
