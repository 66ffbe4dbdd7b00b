#!/bin/sh
# Makes the compound files that compound_file_test reads, and what Debian's
# own tools say about them, in the folder $1:
#   setup.msi     an installer database with an embedded cabinet (wixl), and
#   streams.txt   the names of its streams (msiinfo streams),
#   tables.txt    the names of its tables that hold rows (msidump -t),
#   streams/      the bytes of its streams (msidump -s),
#   office.doc    a compound file with storages, as Office documents have
#                 (gsf createole), from the files under office/,
#   tables.cf     one without an installer's class, but with a table.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
out="$1"
rm -rf "$out"
mkdir -p "$out"
cd "$out"

printf 'MZ\0\0KERNEL32.dll\0USER32.dll\0' > lib.dll
printf 'MZ\0\0ADVAPI32.dll\0see setup.inf\0' > other.dll
wixl -o setup.msi "$here/setup.wxs"
msiinfo streams setup.msi > streams.txt
mkdir dump
msidump -t -s -d dump setup.msi > /dev/null
# An .idt file has three lines of header before its rows. The summary
# information and the code page are dumped as tables too, but are none.
for idt in dump/*.idt; do
  table="$(basename "$idt" .idt)"
  case "$table" in _SummaryInformation|_ForceCodepage) continue ;; esac
  if [ "$(wc -l < "$idt")" -gt 3 ]; then echo "$table"; fi
done | LC_ALL=C sort > tables.txt
mv dump/_Streams streams
# Windows allows no control character in a file name.
mv "streams/$(printf '\005')SummaryInformation" streams/SummaryInformation

mkdir -p office/ObjectPool/_1234
printf 'see C:\\WINDOWS\\SYSTEM\\FOO.DLL and notes.txt\n' > office/WordDocument
printf 'PACKAGE.EXE\0' > office/ObjectPool/_1234/Ole10Native
printf 'compobj' > "office/$(printf '\001')CompObj"
# A name in the range installer databases encode is not decoded elsewhere.
printf 'cjk' > "office/$(printf '\343\240\201')"
(cd office && gsf createole ../office.doc * > /dev/null 2>&1)

mkdir tables
printf 'rows' > "tables/$(printf '\344\241\200')abc"
printf 'see setup.inf\n' > tables/WordDocument
(cd tables && gsf createole ../tables.cf * > /dev/null 2>&1)
