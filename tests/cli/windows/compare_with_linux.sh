#!/bin/sh
# Runs zembrel-scan.exe (under Wine) and the Linux zembrel-scan on the same
# files with the same arguments, and checks that standard output and
# standard error are the same byte for byte and the exit status equal. Only
# the system's reason for a missing file may differ; it is set aside before
# comparing.
# Usage: compare_with_linux.sh WINE WINDOWS_EXE LINUX_EXE FIXTURES SCRATCH
set -eu
wine=$1 windows=$2 linux=$3 fixtures=$4 scratch=$5
here=$(cd "$(dirname "$0")" && pwd)

# A tree of the sample files, one of them named in Japanese; the paths
# given are relative, so both programs show the same ones.
rm -rf "$scratch"
mkdir -p "$scratch/tree/sub"
cp "$fixtures/imports.bin" "$fixtures/plain.txt" "$scratch/tree/"
cp "$fixtures/wide.bin" "$scratch/tree/sub/"
cp "$fixtures/imports.bin" "$scratch/tree/検索テスト.exe"
# A PE image, whose JSON records say the section and kind of each name.
mkdir -p "$scratch/pe"
cp "$fixtures/mingw-hello.exe" "$scratch/pe/"
# For -R, a tree with a link to a folder and a loop back up. Wine shows
# Unix links as the folders they lead to, so only -R, which follows them,
# can be compared here; that -r leaves them alone only Windows can show.
mkdir -p "$scratch/linked/a"
cp "$fixtures/imports.bin" "$scratch/linked/a/"
ln -s a "$scratch/linked/b"
ln -s .. "$scratch/linked/a/up"
cd "$scratch"
# Wine turns the arguments into UTF-16 from the locale's encoding.
export LC_ALL=C.UTF-8

INPUT=tree/imports.bin
. "$here/compare.sh"

compare "report" tree/imports.bin
compare "report, nothing found" tree/plain.txt
compare "several files" tree/imports.bin tree/plain.txt tree/sub/wide.bin
compare "--names" --names tree/imports.bin
compare "--names, several files" --names tree/imports.bin tree/sub/wide.bin
compare "--names --null, several files" --names --null tree/imports.bin tree/sub/wide.bin
compare "--json, several files" --json tree/imports.bin tree/plain.txt tree/sub/wide.bin
compare "--wide" --wide tree/sub/wide.bin
compare "--wide --names" --wide --names tree/sub/wide.bin
compare "--wide --json" --wide --json tree/sub/wide.bin
compare "--json --sha256, several files" --json --sha256 tree/imports.bin tree/plain.txt tree/sub/wide.bin
compare "-r" -r tree
compare "-r --names" -r --names tree
compare "-r --json -j 1" -r --json -j 1 tree
compare "--json, a PE image" --json --name-bytes=-+ pe/mingw-hello.exe
compare "-r --json, a PE image" -r --json pe
compare "-R, a link and a loop" -R --names linked
compare "standard input" --names
compare "standard input as -" -
PIPE=1 compare "standard input from a pipe" --json
compare "missing file" tree/no-such.exe
compare "missing file among others" --names tree/imports.bin tree/no-such.exe
compare "missing file, --json" --json tree/no-such.exe tree/imports.bin
compare "file named in Japanese" tree/検索テスト.exe
compare "file named in Japanese, --json" --json tree/検索テスト.exe
compare "bad option" --frobnicate tree/imports.bin
compare "--help" --help

# On a console the report goes through WriteConsoleW: under a terminal Wine
# gives the program a console, and draws it with escape sequences, carriage
# returns and without trailing blanks, which are set aside here.
compared=$((compared + 1))
"$linux" tree/imports.bin tree/検索テスト.exe | sed 's/ *$//' >linux.console
script -qec "\"$wine\" \"$windows\" tree/imports.bin tree/検索テスト.exe" /dev/null </dev/null |
  sed -e 's/\x1b\[[?0-9;]*[a-zA-Z]//g' -e 's/\r//g' -e 's/ *$//' >windows.console
if cmp -s linux.console windows.console; then
  echo "same: report on a console, as text"
else
  echo "DIFFERENT: report on a console"
  diff linux.console windows.console | head -20 || true
  failed=$((failed + 1))
fi

echo "$((compared - failed)) of $compared cases the same"
[ "$failed" -eq 0 ]
