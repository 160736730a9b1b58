#!/bin/sh
# A report run by a user who may only read the data files goes through and
# says exactly what it says for one who may write them; a fix run by that
# user cannot open the header file, says why, and changes nothing. As root
# (which no file mode stops) the runs are made as user and group 65534
# through setpriv; the test is skipped (77) where that cannot be done.
# Usage: unprivileged.sh KELDORAN MKBASE DESCRIPTION
set -u
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
bin=$(abs "$1") mkbase=$(abs "$2") desc=$(abs "$3")

if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null 2>&1 || exit 77
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
else
  as_user() { "$@"; }
fi
as_user "$bin" --version >/dev/null 2>&1 || exit 77

dir=$(mktemp -d) && chmod 0755 "$dir" || exit 1
trap 'chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
"$mkbase" "$desc" "$dir/base" || exit 1
cd "$dir/base" || exit 1
"$bin" >../writable.out 2>../writable.err
writable=$?
case $writable in 0 | 10) ;; *) echo "the run on writable files ended with $writable"; exit 1 ;; esac
chmod 0444 MSGHDR.BBS MSG.BBS
chmod 0555 .
cat MSGHDR.BBS MSG.BBS >../before
as_user test -w MSGHDR.BBS && exit 77  # this user could write after all

fail=0
check() {  # what, want, got
  [ "$2" = "$3" ] && return
  printf '%s: wanted\n%s\ngot\n%s\n' "$1" "$2" "$3"
  fail=1
}

out=$(as_user "$bin" 2>../report.err)
check "report exit code" "$writable" "$?"
check "report" "$(cat ../writable.out)" "$out"
check "report standard error" "" "$(cat ../report.err)"

out=$(as_user "$bin" fixup 2>../fix.err)
check "fixup exit code" 1 "$?"
check "fixup" "KELDORAN Version 0.6
NOXA 2.2 Message Base Validation Program

Can't open MSGHDR.BBS - aborting" "$out"
check "fixup standard error" "MSGHDR.BBS: Permission denied" "$(cat ../fix.err)"

cat MSGHDR.BBS MSG.BBS | cmp -s - ../before || { echo "the data files changed"; fail=1; }
exit $fail
