#!/bin/sh
# Checks the manual page: it renders without a warning, and it and the
# usage text of --help name every option and every exit code the program
# has. The options are read from keldoran/options.cc and the exit codes from
# keldoran/driver.h, so adding one without documenting it breaks this test.
#
# check_manpage.sh SOURCE_DIR KELDORAN_BINARY PAGE
# PAGE is the page as the build made it from man/keldoran.1.
# Exits 77 (skipped) when groff is not installed.
set -u

src=$1
bin=$2
page=$3
. "$(dirname "$0")/check_common.sh"

# Rendering: no warning of any kind, from groff and from man.
renders_cleanly "$page"
groff -man -Tascii -P-bcou "$page" >"$tmp/page.txt" 2>/dev/null

# The rendered lines of one section, from its heading to the next one.
section() {
  awk -v want="$1" '/^[A-Z]/ { inside = ($0 == want); next } inside' "$tmp/page.txt"
}
section OPTIONS >"$tmp/options.txt"
section "EXIT STATUS" >"$tmp/exit.txt"
[ -s "$tmp/options.txt" ] || fail "no OPTIONS section in the page"
[ -s "$tmp/exit.txt" ] || fail "no EXIT STATUS section in the page"

"$bin" --help >"$tmp/help.txt" 2>&1
help_rc=$?
[ "$help_rc" -eq 0 ] || fail "keldoran --help exits with $help_rc, not 0"

# True when file $2 holds option $1 as a word of its own ("-h" is not found
# in "--help"); an option ending in "=" may be followed by its value.
names_option() {
  case $1 in
    *=) after='' ;;
    *) after='([^A-Za-z]|$)' ;;
  esac
  grep -Eq -- "(^|[^-A-Za-z])$1$after" "$2"
}

# The options: each matched on its first letters, and the exact ones.
grep -o 'starts_with_nocase(a, "[^"]*", [0-9]*)' "$src/keldoran/options.cc" |
  sed 's/.*(a, "\([^"]*\)", \([0-9]*\))/\1 \2/' >"$tmp/prefix.lst"
grep -o 'a == "[^"]*"' "$src/keldoran/options.cc" |
  sed 's/a == "\([^"]*\)"/\1/' >"$tmp/exact.lst"
[ -s "$tmp/prefix.lst" ] || fail "found no option in keldoran/options.cc: update this test"
[ -s "$tmp/exact.lst" ] || fail "found no --help or --version in keldoran/options.cc: update this test"

while read -r opt letters; do
  names_option "$opt" "$tmp/options.txt" || fail "OPTIONS does not name $opt"
  names_option "$opt" "$tmp/help.txt" || fail "the --help text does not name $opt"
  # The page says how many letters are compared, on the line after the tag.
  if ! awk -v opt="$opt" -v n="($letters letters compared" '
      found { ok = index($0, n) == 1; exit }
      /^\.SH/ { options = ($0 == ".SH OPTIONS") }
      options && tag && /^\.BI? / && $2 == opt { found = 1 }
      { tag = ($0 == ".TP") }
      END { exit !ok }' "$page"; then
    fail "OPTIONS does not say \"($letters letters compared\" for $opt"
  fi
done <"$tmp/prefix.lst"
while read -r opt; do
  names_option "$opt" "$tmp/options.txt" || fail "OPTIONS does not name $opt"
  names_option "$opt" "$tmp/help.txt" || fail "the --help text does not name $opt"
done <"$tmp/exact.lst"

# The exit codes: each has its entry in EXIT STATUS and is named in the
# --help text, and EXIT STATUS lists no code the program does not have.
sed -n 's/^constexpr int kExit[A-Za-z]* = \([0-9]*\);.*/\1/p' "$src/keldoran/driver.h" |
  sort -n >"$tmp/codes.lst"
[ -s "$tmp/codes.lst" ] || fail "found no exit code in keldoran/driver.h: update this test"
sed -n 's/^       \([0-9][0-9]*\)  .*/\1/p' "$tmp/exit.txt" | sort -n >"$tmp/listed.lst"
sed -n '/^Exit status:/,/^$/p' "$tmp/help.txt" >"$tmp/help-exit.txt"
while read -r code; do
  grep -qx "$code" "$tmp/listed.lst" || fail "EXIT STATUS has no entry for exit code $code"
  grep -Eq "(^|[^0-9])$code [a-z]" "$tmp/help-exit.txt" ||
    fail "the --help text does not name exit code $code"
done <"$tmp/codes.lst"
while read -r code; do
  grep -qx "$code" "$tmp/codes.lst" || fail "EXIT STATUS lists $code, which keldoran/driver.h lacks"
done <"$tmp/listed.lst"

if [ "$status" -eq 0 ]; then
  echo "man page: renders cleanly; names $(wc -l <"$tmp/prefix.lst") options," \
    "$(wc -l <"$tmp/exact.lst") exact arguments and $(wc -l <"$tmp/codes.lst") exit codes"
fi
exit $status
