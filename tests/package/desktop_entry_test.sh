#!/bin/sh
# Checks a desktop entry with desktop-file-validate, which fails only on
# errors: its warnings and hints fail here too, since each one points at
# something a desktop shows wrongly (two main categories, for instance, put
# the entry in two menus).
# Usage: desktop_entry_test.sh DESKTOP_FILE
set -eu
status=0
out=$(desktop-file-validate "$1" 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ -n "$out" ]; then
  echo "$out" >&2
  echo "FAIL: desktop-file-validate (status $status) on $1" >&2
  exit 1
fi
echo "ok: $1"
