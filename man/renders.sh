# Sourced by the manual-page checks: renders_cleanly PAGE calls fail (the
# caller's) when groff or man warns about the page, and shows the warnings.
# Needs $tmp, a scratch directory of the caller's.
renders_cleanly() {
  groff -man -ww -z "$1" 2>"$tmp/groff.err"
  if [ -s "$tmp/groff.err" ]; then
    fail "groff warns about $1:"
    cat "$tmp/groff.err"
  fi
  if command -v man >/dev/null 2>&1; then
    MANWIDTH=80 man --warnings -l "$1" >/dev/null 2>"$tmp/man.err"
    if [ -s "$tmp/man.err" ]; then
      fail "man warns about $1:"
      cat "$tmp/man.err"
    fi
  fi
}
