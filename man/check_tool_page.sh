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
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed (Debian package groff-base): skipped"
  exit 77
fi
export LC_ALL=C
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/renders.sh"
renders_cleanly "$page"
"$bin" --help >"$tmp/help.txt" 2>&1 || fail "$name --help exits with $?, not 0"
grep -q "usage: $name " "$tmp/help.txt" || fail "$name --help has no usage line"
grep -q "$name(1)" "$tmp/help.txt" || fail "$name --help does not point to $name(1)"

[ "$status" -eq 0 ] && echo "$name: the page renders cleanly, --help points to it"
exit $status
