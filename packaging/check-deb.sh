#!/usr/bin/env bash
# packaging/check-deb.sh [BUILD]: makes the Debian package from a build
# (default: build), holds it to lintian (no error, no warning), unpacks it
# into a scratch directory and runs the programs from there, as installed:
# the checker's banner, and the Quick start of the README on the sample
# base, built with the packaged keldoran-mkbase; and the systemd examples
# pass systemd-analyze verify, where it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/keldoran_*.deb)
lintian --fail-on error,warning "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
"$bin/keldoran" --version

# The sample base has faults of every kind: the report ends with exit 10.
"$bin/keldoran-mkbase" sample/board.txt "$root/sample"
rc=0
(cd "$root/sample" && "$bin/keldoran" files=enc) >"$root/report.txt" || rc=$?
if [ "$rc" -ne 10 ] || ! grep -qx "Would have corrected 7 errors" "$root/report.txt"; then
  echo "the packaged checker on the sample base: exit $rc, not 10 with 7 errors" >&2
  cat "$root/report.txt" >&2
  exit 1
fi
# And the packaged dump rebuilds it.
(cd "$root/sample" && "$bin/keldoran-dump" files=enc) >"$root/sample.txt"
"$bin/keldoran-mkbase" "$root/sample.txt" "$root/again"
for f in MSGHDR.BBS MSG.BBS USERLOG.BBS enc/EM3 enc/EM6; do
  cmp "$root/sample/$f" "$root/again/$f"
done
# The systemd examples as installed, the programs they start where the
# package unpacked them: systemd-analyze has nothing to say of them.
examples=$root/usr/share/doc/keldoran/examples
if command -v systemd-analyze >/dev/null 2>&1; then
  mkdir "$root/units"
  for unit in "$examples"/*.service "$examples"/*.timer; do
    sed "s|/usr/bin/keldoran|$bin/keldoran|" "$unit" >"$root/units/$(basename "$unit")"
  done
  if ! systemd-analyze verify --man=no "$root"/units/* >"$root/verify.txt" 2>&1 ||
    [ -s "$root/verify.txt" ]; then
    echo "systemd-analyze verify finds fault with the examples:" >&2
    cat "$root/verify.txt" >&2
    exit 1
  fi
  echo "the systemd examples verify cleanly"
fi
echo "$(basename "$deb"): lintian clean; the unpacked programs run the sample base"
