#!/usr/bin/env bash
# Uses the real window as a person would, on an X server of its own with a
# window manager: opens it with a FILE and copies with one click; opens a file
# typed into the chooser and copies with one click; minimises the progress
# dialog of a scan, which must not hide the windows; scans /dev/zero and
# presses Alt+F4, which closes the modal progress dialog, as ｷｬﾝｾﾙ does; scans
# /dev/zero again and clicks the window's close button, which must end the
# program.
# Usage: real_window_test.sh ZEMBREL ZEMBREL_SCAN FIXTURES
set -euo pipefail
zembrel=$1
scan_tool=$2
fixtures=$3

# Under the sanitizers (scripts/test), some reports from X11 libraries that
# the display plugin loads are not ours.
if [ -n "${ASAN_OPTIONS+set}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:suppressions=$(cd "$(dirname "$0")/../.." && pwd)/scripts/asan-suppressions.txt"
fi

for tool in Xvfb openbox xdotool xclip; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/common.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
# A signal ends the script through the clean-up too.
trap 'exit 1' HUP INT PIPE TERM

fail() {
  echo "FAIL: $*" >&2
  [ ! -s "$work/zembrel.log" ] || { echo "zembrel wrote:" >&2; cat "$work/zembrel.log" >&2; }
  exit 1
}

# Prints the first visible window whose name matches $1, once there is one;
# gives up after 30 seconds.
find_window() {
  timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}

# Runs the command given until it succeeds, for at most 10 seconds.
wait_for() {
  local tries=200
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

# The X server picks a free display number and writes it to file descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for xdotool get_desktop >/dev/null 2>&1 || fail "openbox did not start"

clipboard_is() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
visible_windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
no_window() { [ -z "$(visible_windows "$1")" ]; }
shows() { visible_windows "$1" | grep -qx "$2"; }
# Clicks ｸﾘｯﾌﾟﾎﾞｰﾄﾞへｺﾋﾟｰ, the second item of the menu bar, once.
click_copy() { xdotool mousemove --window "$1" 90 10 click 1; }
chooser='^(開く|Open)$'
# Opens the chooser with Ctrl+O and types `$2` into it, then Return.
open_typed() {
  xdotool windowactivate --sync "$1" key ctrl+o
  local dialog
  dialog=$(find_window "$chooser")
  [ -n "$dialog" ] || fail "Ctrl+O brought no file chooser"
  xdotool windowactivate --sync "$dialog" type --delay 20 "$2"
  # Let the completion list come up, as it does for a person typing.
  wait_for shows_popup || true
  xdotool key Return
  wait_for no_window "$chooser" || fail "the file chooser did not close"
}
progress_shown() { [ "$(visible_windows '^Zembrel$' | wc -l)" -eq 2 ]; }
# True while a window of zembrel without a name (a pop-up list) is shown.
shows_popup() { [ "$(xdotool search --onlyvisible --class '^zembrel$' | wc -l)" -gt 2 ]; }

echo "1. zembrel FILE, then one click on Copy"
"$zembrel" "$fixtures/imports.bin" 2>"$work/zembrel.log" &
zembrel_pid=$!
pids+=("$zembrel_pid")
main=$(find_window '^Zembrel$')
[ -n "$main" ] || fail "no window came up"
echo "not the report" | xclip -selection clipboard
report=$("$scan_tool" "$fixtures/imports.bin" || true)
click_copy "$main"
wait_for clipboard_is "$report" || fail "one click on Copy did not copy the report of the FILE given"

echo "2. a path typed into the chooser and Return, then one click on Copy"
open_typed "$main" "$fixtures/plain.txt"
report=$("$scan_tool" "$fixtures/plain.txt" || true)
click_copy "$main"
wait_for clipboard_is "$report" || fail "one click on Copy after the chooser did not copy the new report"

echo "3. a FIFO nobody writes to: minimising the progress dialog, then ｷｬﾝｾﾙ"
# Its progress dialog never changes size, which would bring the windows back.
mkfifo "$work/fifo"
open_typed "$main" "$work/fifo"
wait_for progress_shown || fail "no progress dialog"
progress=$(visible_windows '^Zembrel$' | grep -vx "$main")
# Both windows are hidden for a moment at most; the wait may miss that moment.
timeout 3 xdotool windowminimize --sync "$progress" || true
wait_for shows '^Zembrel$' "$main" || fail "minimising the progress dialog hid the window"
wait_for shows '^Zembrel$' "$progress" || fail "minimising the progress dialog hid it"
xdotool windowactivate --sync "$progress" key Escape
wait_for eval '! progress_shown' || fail "ｷｬﾝｾﾙ did not end the scan"

echo "4. /dev/zero: Alt+F4 on the progress dialog is ｷｬﾝｾﾙ"
open_typed "$main" /dev/zero
wait_for progress_shown || fail "no progress dialog"
progress=$(visible_windows '^Zembrel$' | grep -vx "$main")
# The dialog is modal: a click on the window gives the dialog the focus.
xdotool mousemove --window "$main" 200 150 click 1
wait_for eval '[ "$(xdotool getwindowfocus)" = "$progress" ]' ||
  fail "a click on the window did not give the focus to the modal progress dialog"
xdotool key alt+F4
wait_for eval '! progress_shown' || fail "Alt+F4 on the progress dialog did not end the scan"
kill -0 "$zembrel_pid" 2>/dev/null || fail "Alt+F4 on the progress dialog ended the program"
echo "not the report" | xclip -selection clipboard
click_copy "$main"
cancelled() { xclip -selection clipboard -o 2>/dev/null | tail -n 1 | grep -q 'ｷｬﾝｾﾙで中断しました !$'; }
wait_for cancelled || fail "the report does not end with the cancelled line"

echo "5. /dev/zero: the main window's close button during the scan ends the program"
open_typed "$main" /dev/zero
wait_for progress_shown || fail "no progress dialog"
# Openbox's close button, at the right end of the title bar above the window.
width=$(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
xdotool mousemove --window "$main" $((width - 10)) -10 click 1
ended() { ! kill -0 "$zembrel_pid" 2>/dev/null; }
wait_for ended ||
  fail "closing the window during the scan did not end the program"
status=0
wait "$zembrel_pid" || status=$?
[ "$status" -eq 0 ] || fail "zembrel exited with $status"
echo "PASS"
