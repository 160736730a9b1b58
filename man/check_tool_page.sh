#!/bin/sh
# Checks the manual page of one of the tools beside the checker: it renders
# without a warning, and the tool's --help exits 0 and names the page.
#
# check_tool_page.sh PAGE TOOL_BINARY
# Exits 77 (skipped) when groff is not installed.
set -u

page=$1
bin=$2
name=$(basename "$page" .1)
. "$(dirname "$0")/check_common.sh"
renders_cleanly "$page"
"$bin" --help >"$tmp/help.txt" 2>&1 || fail "$name --help exits with $?, not 0"
grep -q "usage: $name " "$tmp/help.txt" || fail "$name --help has no usage line"
grep -q "$name(1)" "$tmp/help.txt" || fail "$name --help does not point to $name(1)"

[ "$status" -eq 0 ] && echo "$name: the page renders cleanly, --help points to it"
exit $status
