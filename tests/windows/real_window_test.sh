#!/usr/bin/env bash
# Uses zembrel.exe under Wine as a person would, on an X server of its own
# with a window manager: opens it with a FILE on its command line and copies
# with one click on ｸﾘｯﾌﾟﾎﾞｰﾄﾞへｺﾋﾟｰ; opens a file typed into the chooser
# (Ctrl+O) and copies again; cancels the scan of a large file with ｷｬﾝｾﾙ;
# closes the window (Alt+F4) during a scan, which must end the program; and
# first, without a display, it must exit 1 instead of going on windowless.
# The clipboard must hold what zembrel-scan.exe prints; Wine hands the
# window's CR LF to X as LF, so the two are compared as X carries them.
# Needs WINEPREFIX set up (scripts/common.sh: wine_setup).
# Usage: real_window_test.sh ZEMBREL_EXE ZEMBREL_SCAN_EXE FIXTURES [SHOTS_DIR]
set -euo pipefail
zembrel=$1
scan_tool=$2
fixtures=$3
shots=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

for tool in Xvfb openbox xdotool xclip wine; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/common.sh installs it)" >&2; exit 1; }
done
[ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set" >&2; exit 1; }
# A prefix beside the given one, with a Wine server of its own that starts on
# this test's display: Wine's desktop keeps the display it was started with,
# and one that the build's or the other tests' programs started without any
# would leave these windows without a driver.
export WINEPREFIX="$WINEPREFIX-window"
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# 0. Without a display the window cannot be made: the program says so by its
# exit status, 1, and does not go on without a window (it used to crash).
status=0
(unset DISPLAY; wine "$zembrel" "$fixtures/imports.bin" </dev/null >/dev/null 2>&1) || status=$?
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
[ "$status" -eq 1 ] || { echo "FAIL: without a display zembrel.exe exited $status, not 1" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT PIPE TERM

fail() { echo "FAIL: $*" >&2; exit 1; }
wait_for() {
  local tries=200
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}
shot() { [ -z "$shots" ] || import -window root "$shots/$1.png"; }


Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for xdotool get_desktop >/dev/null 2>&1 || fail "openbox did not start"

# The prefix, made or brought up to date on this display, and Japanese fonts
# for the menus and dialogs (Wine has none of its own).
iconv -f UTF-8 -t UTF-16LE "$here/font_substitutes.reg" | { printf '\xff\xfe'; cat; } >"$work/fonts.reg"
wineboot -i </dev/null >/dev/null 2>&1
wine regedit /S "$(winepath -w "$work/fonts.reg")" </dev/null >/dev/null 2>&1

windows_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
# Prints the first visible window named like $1 once there is one, for at
# most 30 seconds. (xdotool's own --sync gives up when a window it looks at
# goes away meanwhile, as Wine's short-lived ones do.)
window_soon() {
  local tries=150 found
  until found=$(windows_named "$1" | head -n 1) && [ -n "$found" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 0
    sleep 0.2
  done
  echo "$found"
}
# The main window is the first one called Zembrel; the progress window, the
# second.
main_window() { windows_named '^Zembrel$' | head -n 1; }
progress_window() { windows_named '^Zembrel$' | sed -n 2p; }
has_progress() { [ -n "$(progress_window)" ]; }
no_progress() { [ -z "$(progress_window)" ]; }
# Clicks ｸﾘｯﾌﾟﾎﾞｰﾄﾞへｺﾋﾟｰ, the second item of the menu bar, once.
click_copy() { xdotool mousemove --window "$1" 100 10 click 1; }
clipboard() { xclip -selection clipboard -o 2>/dev/null || true; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
report_of() { wine "$scan_tool" "$1" 2>/dev/null | tr -d '\r' || true; }

# 1. A FILE on the command line is scanned at once; one click copies it.
cp "$fixtures/imports.bin" "$work/imports.bin"
first=$(winepath -w "$work/imports.bin")
wine "$zembrel" "$first" >"$work/zembrel.log" 2>&1 &
app=$!
pids+=($app)
timeout 60 bash -c 'until xdotool search --onlyvisible --name "^Zembrel$" >/dev/null 2>&1; do sleep 0.2; done' ||
  fail "the window did not come up"
form=$(main_window)
expected=$(report_of "$first")
[ -n "$expected" ] || fail "zembrel-scan.exe printed nothing"
sleep 1
shot 1-command-line
click_copy "$form"
wait_for clipboard_is "$expected" || fail "clipboard after the command line's scan: $(clipboard)"

# 2. Ctrl+O, a path typed into the chooser, Return; one click copies it.
printf 'xx C:\\WINDOWS\\SYSTEM\\FOO.DLL yy ..\\bar.exe\n' >"$work/typed.bin"
typed=$(winepath -w "$work/typed.bin")
xdotool windowactivate --sync "$form" key ctrl+o
chooser=$(window_soon '^(Open|開く)$')
[ -n "$chooser" ] || fail "Ctrl+O brought no file chooser"
sleep 0.5
shot 2-chooser
xdotool windowactivate --sync "$chooser" type --delay 20 "$typed"
xdotool key Return
wait_for test -z "$(windows_named '^(Open|開く)$')" || fail "the chooser stayed up"
expected=$(report_of "$typed")
sleep 0.5
click_copy "$form"
wait_for clipboard_is "$expected" || fail "clipboard after Ctrl+O: $(clipboard)"

# 3. A large file: the progress window comes up; ｷｬﾝｾﾙ stops the scan, and
# the report's last line says so.
big="$work/big.bin"
truncate -s 64G "$big"
bigpath=$(winepath -w "$big")
open_big() {
  xdotool windowactivate --sync "$form" key ctrl+o
  local dialog
  dialog=$(window_soon '^(Open|開く)$')
  [ -n "$dialog" ] || fail "Ctrl+O brought no file chooser"
  sleep 0.5
  xdotool windowactivate --sync "$dialog" type --delay 20 "$bigpath"
  xdotool key Return
  wait_for has_progress || fail "no progress window during the scan of a large file"
}
open_big
sleep 0.5
shot 3-progress
progress=$(progress_window)
# ｷｬﾝｾﾙ sits at the bottom right of the progress window.
eval "$(xdotool getwindowgeometry --shell "$progress")"
xdotool mousemove --window "$progress" $((WIDTH - 50)) $((HEIGHT - 22)) click 1
wait_for no_progress || fail "ｷｬﾝｾﾙ left the progress window up"
sleep 0.3
click_copy "$form"
wait_for eval '[[ "$(clipboard)" == *"ｷｬﾝｾﾙで中断しました !" ]]' ||
  fail "the cancelled report does not end with the cancelled line: $(clipboard | tail -n 2)"
shot 4-cancelled

# 4. Closing the window during a scan stops it and ends the program.
open_big
xdotool windowactivate --sync "$form" key alt+F4
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$app" 2>/dev/null || fail "closing the window during a scan did not end the program"
wait "$app" || fail "zembrel.exe ended with status $?"
echo "real window under Wine: all passed"
