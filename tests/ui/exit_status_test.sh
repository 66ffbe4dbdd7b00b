#!/usr/bin/env bash
# Runs the window program where it cannot do its work and checks that it says
# so and exits with the status its manual page gives: 1 with no display, 2
# when --help or --version cannot write.
# Usage: exit_status_test.sh ZEMBREL
set -uo pipefail
zembrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Checks that the command after $1 (the status wanted) and $2 (the last line
# wanted on stderr) does so.
expect() {
  local want_status=$1 want_line=$2
  shift 2
  local status=0
  "$@" 2>"$work/err" || status=$?
  local last
  last=$(tail -n 1 "$work/err")
  if [ "$status" -ne "$want_status" ] || [ "$last" != "$want_line" ]; then
    echo "FAIL: $* exited with $status and said:" >&2
    cat "$work/err" >&2
    echo "(wanted $want_status and a last line \"$want_line\")" >&2
    failed=1
  else
    echo "ok: $* -> $status, \"$last\""
  fi
}

expect 1 "zembrel: The window could not start" \
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$zembrel"
expect 2 "zembrel: write error: No space left on device" sh -c '"$1" --help >/dev/full' sh "$zembrel"
expect 2 "zembrel: write error: No space left on device" sh -c '"$1" --version >/dev/full' sh "$zembrel"
expect 0 "" sh -c '"$1" --version >/dev/null' sh "$zembrel"
exit "$failed"
