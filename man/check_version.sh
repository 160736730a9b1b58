#!/bin/sh
# Checks that the version written once, in project() of CMakeLists.txt,
# reaches every place that shows it: the banner of keldoran --version, the
# first line of the json= log, each tool's --version, and the .TH line of
# every manual page, which also carries the release date (YYYY-MM-DD).
#
# check_version.sh VERSION KELDORAN_BINARY [--tool TOOL_BINARY]... PAGE...
set -u

version=$1
keldoran=$2
shift 2
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

"$keldoran" --version >"$tmp/banner.txt" || fail "keldoran --version exits with $?"
[ "$(head -n 1 "$tmp/banner.txt")" = "KELDORAN Version $version" ] ||
  fail "keldoran --version begins \"$(head -n 1 "$tmp/banner.txt")\", not \"KELDORAN Version $version\""

# A run in a directory without a base stops at once, and logs its first
# line and its last.
mkdir "$tmp/empty"
(cd "$tmp/empty" && "$keldoran" json="$tmp/log.jsonl" >/dev/null 2>&1)
head -n 1 "$tmp/log.jsonl" | grep -Fq "\"version\":\"$version\"" ||
  fail "the log's first line does not carry \"version\":\"$version\": $(head -n 1 "$tmp/log.jsonl")"

pages=0
while [ $# -gt 0 ]; do
  if [ "$1" = --tool ]; then
    tool=$2
    shift 2
    out=$("$tool" --version 2>&1) || fail "$(basename "$tool") --version exits with $?"
    case $out in
      *"Version $version"*) ;;
      *) fail "$(basename "$tool") --version says \"$out\", not Version $version" ;;
    esac
    continue
  fi
  th=$(grep -m1 '^\.TH ' "$1")
  printf '%s\n' "$th" | grep -Eq "^\\.TH [^ ]+ [0-9] \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"KELDORAN $version\"" ||
    fail "$(basename "$1") has \"$th\", not a date and \"KELDORAN $version\""
  pages=$((pages + 1))
  shift
done

[ "$status" -eq 0 ] && echo "version $version: in the banner, the log, the tools and the $pages pages, dated"
exit $status
