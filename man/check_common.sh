# Sourced first by the manual-page checks: status and fail (a check that
# fails says FAIL and goes on, the script exits with $status), the skip
# (exit 77) where groff is not installed, a scratch directory $tmp removed
# at exit, the C locale, and renders_cleanly PAGE (renders.sh).
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed (Debian package groff-base): skipped"
  exit 77
fi
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C

. "$(dirname "$0")/renders.sh"
