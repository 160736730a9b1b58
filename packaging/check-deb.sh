#!/usr/bin/env bash
# packaging/check-deb.sh [BUILD]: the Debian packages and the installed
# files, as a distribution and a sysop would have them.
#
# The package is made twice from this source, configured for /usr with the
# tests off: linked statically (the default) and against the shared C
# library (KELDORAN_STATIC=OFF), in BUILD/deb-static and BUILD/deb-shared.
# Each must leave lintian -I -E --pedantic with nothing to say but what the
# package overrides, carry the project's version, name the libraries it
# carries in Built-Using, and run from where it unpacks: each program's
# --help and --version (the package's version), and the Quick start of the
# README on the sample base, built with the packaged keldoran-mkbase; a bad
# command line ends with the documented exit code.
#
# Then BUILD (default: build, configured for the default prefix /usr/local)
# is installed into a scratch root as `cmake --install` installs it. In that
# root and in each unpacked package, the examples call the programs where
# they are installed: the systemd units pass systemd-analyze verify against
# that root (the system's own units and /bin/sh copied in), and the cron
# line and its script name programs that are there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
source=$PWD

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "check-deb: $*" >&2
  exit 1
}

# verify_installed ROOT PREFIX: the examples installed under PREFIX in ROOT.
verify_installed() {
  local root=$1 prefix=$2
  local examples=$root$prefix/share/doc/keldoran/examples
  [ -d "$examples" ] || fail "no examples in $examples"
  # The cron line runs the script, which runs the checker: both there.
  local script checker
  script=$(awk '!/^#/ && NF { print $7 }' "$examples/keldoran.cron")
  [ -x "$root$script" ] || fail "keldoran.cron runs $script, which is not installed executable under $prefix"
  sh -n "$root$script" || fail "$script is not a valid shell script"
  checker=$(awk '$2 == "quiet" { print $1 }' "$root$script")
  [ "$checker" = "$prefix/bin/keldoran" ] || fail "$script runs \"$checker\", not $prefix/bin/keldoran"
  [ -x "$root$checker" ] || fail "$script runs $checker, which is not there"

  # systemd-analyze looks for the units, the units they name and the
  # programs they start in the root: the units go where a sysop copies
  # them, beside the system's own, and /bin/sh, which two of them run.
  command -v systemd-analyze >/dev/null || fail "systemd-analyze is not installed (Debian package systemd)"
  mkdir -p "$root/etc/systemd/system" "$root/usr/lib/systemd" "$root/bin"
  cp "$examples"/*.service "$examples"/*.timer "$root/etc/systemd/system/"
  local units
  for units in /usr/lib/systemd/system /lib/systemd/system; do
    [ -e "$units/sysinit.target" ] && break
  done
  [ -d "$root/usr/lib/systemd/system" ] || cp -a "$units" "$root/usr/lib/systemd/"
  [ -e "$root/bin/sh" ] || cp -L /bin/sh "$root/bin/sh"
  local instance
  instance=$(systemd-escape --path /srv/noxa/msgs)
  if ! systemd-analyze verify --man=no --root="$root" \
    keldoran-check.service keldoran-check.timer keldoran-fix.service \
    "keldoran-check@$instance.service" "keldoran-check@$instance.timer" \
    keldoran-mail@keldoran-check.service.service >"$scratch/verify.txt" 2>&1 ||
    [ -s "$scratch/verify.txt" ]; then
    cat "$scratch/verify.txt" >&2
    fail "systemd-analyze verify finds fault with the units installed under $prefix"
  fi
  echo "installed under $prefix: the units verify cleanly, the cron line and its script find the checker"
}

# check_package KIND STATIC: build, lint, unpack and run one package.
check_package() {
  local kind=$1 static=$2 dir=$build/deb-$1
  cmake -S "$source" -B "$dir" -DCMAKE_INSTALL_PREFIX=/usr -DKELDORAN_TESTS=OFF \
    -DKELDORAN_STATIC="$static" >/dev/null
  cmake --build "$dir" -j"$(nproc)" >/dev/null
  rm -f "$dir"/keldoran_*.deb
  (cd "$dir" && cpack -G DEB >/dev/null)
  local deb
  deb=$(ls "$dir"/keldoran_*.deb)
  # Any tag not overridden, whatever its level, fails; so does lintian.
  local rc=0
  lintian -I -E --pedantic --fail-on error,warning,info,pedantic,experimental "$deb" \
    >"$scratch/lintian.txt" 2>"$scratch/lintian.err" || rc=$?
  if [ "$rc" -ne 0 ] || [ -s "$scratch/lintian.txt" ]; then
    cat "$scratch/lintian.txt" "$scratch/lintian.err" >&2
    fail "lintian -I -E --pedantic has something to say of the $kind package"
  fi
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
  [ "$(dpkg-deb --field "$deb" Version)" = "$version" ] ||
    fail "the $kind package's version is $(dpkg-deb --field "$deb" Version), the project's $version"
  local carried
  carried=$(dpkg-deb --field "$deb" Built-Using)
  case $kind,$carried in
    static,*glibc*gcc* | static,*gcc*glibc* | shared,gcc*) ;;
    *) fail "the $kind package's Built-Using is \"$carried\"" ;;
  esac

  local root=$scratch/$kind
  dpkg-deb -x "$deb" "$root"
  local bin=$root/usr/bin
  # Every packaged program answers --help and --version, the version the
  # package's, and a bad command line with its exit code (the checker's 1,
  # a tool's 2) and a message that names what was wrong.
  local program name usage
  for program in "$bin"/*; do
    name=$(basename "$program")
    "$program" --help >/dev/null || fail "$name --help exits with $?"
    "$program" --version | grep -q "Version $version" || fail "$name --version does not say Version $version"
    usage=2
    [ "$name" = keldoran ] && usage=1
    rc=0
    "$program" --no-such-option >"$scratch/usage.txt" 2>&1 || rc=$?
    [ "$rc" -eq "$usage" ] || fail "$name --no-such-option exits with $rc, not $usage"
    grep -q -- --no-such-option "$scratch/usage.txt" || fail "$name does not name the bad option --no-such-option"
  done

  # The sample base has faults of every kind: the report ends with exit 10.
  "$bin/keldoran-mkbase" sample/board.txt "$root/sample"
  rc=0
  (cd "$root/sample" && "$bin/keldoran" files=enc) >"$scratch/report.txt" || rc=$?
  if [ "$rc" -ne 10 ] || ! grep -qx "Would have corrected 7 errors" "$scratch/report.txt"; then
    cat "$scratch/report.txt" >&2
    fail "the packaged checker on the sample base: exit $rc, not 10 with 7 errors"
  fi
  # And the packaged dump rebuilds it.
  (cd "$root/sample" && "$bin/keldoran-dump" files=enc) >"$scratch/sample.txt"
  "$bin/keldoran-mkbase" "$scratch/sample.txt" "$root/again"
  for f in MSGHDR.BBS MSG.BBS USERLOG.BBS enc/EM3 enc/EM6; do
    cmp "$root/sample/$f" "$root/again/$f"
  done
  echo "$(basename "$deb") ($kind): lintian has nothing to say, Built-Using: $carried;" \
    "the unpacked programs run the sample base"
  verify_installed "$root" /usr
}

check_package static ON
check_package shared OFF

# The README's build, installed where it was configured for.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
DESTDIR=$scratch/installed cmake --install "$build" >/dev/null
verify_installed "$scratch/installed" "$prefix"
