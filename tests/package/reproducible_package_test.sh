#!/bin/sh
# Builds the command line's Debian package twice from the same sources, in two
# scratch build folders of different paths, under umask 022 (CPack takes
# permissions from the umask, so packages are built under 022, as
# dpkg-buildpackage does), with SOURCE_DATE_EPOCH unset, and checks that the
# two packages are the same bytes; then that the files' times are the last commit's, and that a
# SOURCE_DATE_EPOCH that is set wins. The two builds compile everything anew,
# so a build path or a time written into the program would show.
# Usage: reproducible_package_test.sh SOURCE_DIR SCRATCH_DIR
set -eu
source_dir=$1
scratch=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

commit_time=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null) || {
  echo "SKIP: $source_dir is no git checkout"
  exit 77
}
unset SOURCE_DATE_EPOCH
# dpkg-deb -c shows the times in the local zone.
export TZ=UTC
rm -rf "$scratch"
mkdir -p "$scratch/a longer path"

# Builds and packs in the folder $1 under the umask $2; prints the package.
package() {
  (
    umask "$2"
    cmake -S "$source_dir" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DZEMBREL_BUILD_GUI=OFF -DBUILD_TESTING=OFF >"$1.log" 2>&1 &&
      cmake --build "$1" >>"$1.log" 2>&1 &&
      cd "$1" && cpack -G DEB >>"$1.log" 2>&1
  ) || { cat "$1.log" >&2; fail "could not build the package in $1"; }
  find "$1" -maxdepth 1 -name 'zembrel-scan_*.deb'
}

first=$(package "$scratch/one" 022)
second=$(package "$scratch/a longer path/two" 022)
[ -n "$first" ] && [ -n "$second" ] || fail "no package was written"
if ! cmp "$first" "$second"; then
  # What differs, for the log.
  for deb in "$first" "$second"; do
    dpkg-deb -c "$deb"
    dpkg-deb -x "$deb" "$deb.files"
  done
  diff -r "$first.files" "$second.files" >&2 || true
  fail "two builds of one commit gave different packages"
fi
echo "ok: two builds gave the same package, $(basename "$first")"

# Every file has the last commit's time; a SOURCE_DATE_EPOCH that is set wins.
expected=$(date -u -d "@$commit_time" '+%Y-%m-%d %H:%M')
others=$(dpkg-deb -c "$first" | grep -v " $expected " || true)
[ -z "$others" ] || fail "files without the last commit's time ($expected): $others"
owners=$(dpkg-deb -c "$first" | awk '$2 != "root/root"')
[ -z "$owners" ] || fail "files not owned by root: $owners"
mkdir "$scratch/epoch"
(cd "$scratch/one" && SOURCE_DATE_EPOCH=1000000000 cpack -G DEB -B "$scratch/epoch" >/dev/null 2>&1) ||
  fail "cpack with SOURCE_DATE_EPOCH failed"
others=$(dpkg-deb -c "$scratch"/epoch/zembrel-scan_*.deb | grep -v ' 2001-09-09 01:46 ' || true)
[ -z "$others" ] || fail "files without SOURCE_DATE_EPOCH's time: $others"
echo "ok: the files' times are the last commit's, or SOURCE_DATE_EPOCH's when it is set"
rm -rf "$scratch"
