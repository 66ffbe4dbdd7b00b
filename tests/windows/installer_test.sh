#!/usr/bin/env bash
# Installs Zembrel with its installer under Wine, silently (/S), runs the
# installed zembrel-scan.exe, uninstalls silently and checks that nothing is
# left: no folder, no Start menu entry, no registry key.
# Needs WINEPREFIX set up (scripts/common.sh: wine_setup).
# Usage: installer_test.sh SETUP_EXE FIXTURES [ARCHIVES]
# (ARCHIVES ON: zembrel-scan.exe has libarchive linked in for -z.)
set -euo pipefail
setup=$1
fixtures=$2
archives=${3:-OFF}
[ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set" >&2; exit 1; }
fail() { echo "FAIL: $*" >&2; exit 1; }

folder="$WINEPREFIX/drive_c/Program Files/Zembrel"
menu_entry="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zembrel.lnk"
keys=('HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zembrel'
      'HKLM\Software\Classes\Applications\zembrel.exe'
      'HKLM\Software\Classes\.exe\OpenWithList\zembrel.exe'
      'HKLM\Software\Classes\.dll\OpenWithList\zembrel.exe')
has_key() { wine reg query "$1" </dev/null >/dev/null 2>&1; }

[ ! -e "$folder" ] || fail "Zembrel is installed already in $folder"
wine "$setup" /S </dev/null >/dev/null 2>&1
wineserver -w
for file in zembrel.exe zembrel-scan.exe COPYING.txt uninstall.exe; do
  [ -f "$folder/$file" ] || fail "the installer did not install $file"
done
[ -f "$menu_entry" ] || fail "no Start menu entry"
# The licence installed carries the notices of the libraries linked in for -z.
if [ "$archives" = ON ]; then
  for library in libarchive "liblzma (XZ Utils)" "Zstandard (libzstd)" "LZ4 (liblz4)" \
                 "bzip2 (libbz2)" zlib; do
    grep -qF "======== $library ========" "$folder/COPYING.txt" ||
      fail "COPYING.txt lacks the notice of $library"
  done
fi
for key in "${keys[@]}"; do has_key "$key" || fail "no registry key $key"; done
wine reg query "${keys[1]}\\shell\\open\\command" </dev/null 2>/dev/null | grep -q 'zembrel.exe" "%1"' ||
  fail "no \"Open with\" command"

# The installed tool works.
expected=$(printf ' 1: KERNEL32.dll\n 2: USER32.dll\n 3: msvcrt.DLL\n')
names=$(wine "$folder/zembrel-scan.exe" "$(winepath -w "$fixtures/imports.bin")" </dev/null 2>/dev/null |
        tr -d '\r' | grep '^ [0-9]')
[ "$names" = "$expected" ] || fail "the installed zembrel-scan.exe printed: $names"

# The uninstaller starts a copy of itself and returns at once: wait for it.
wine "$folder/uninstall.exe" /S </dev/null >/dev/null 2>&1
wineserver -w
[ ! -e "$folder" ] || fail "uninstalling left $(ls -A "$folder")"
[ ! -e "$menu_entry" ] || fail "uninstalling left the Start menu entry"
for key in "${keys[@]}"; do ! has_key "$key" || fail "uninstalling left $key"; done
echo "installer under Wine: all passed"
