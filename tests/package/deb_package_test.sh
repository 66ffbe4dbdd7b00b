#!/bin/sh
# Builds the Debian package from the build folder, has lintian check it,
# unpacks it into a scratch folder, checks its control fields and files, and
# runs the packaged zembrel-scan from there.
# Usage: deb_package_test.sh CPACK BUILD_DIR SCRATCH_DIR FIXTURES VERSION WITH_GUI HARDENED
#        (HARDENED is 1 when the build applies Debian's hardening flags: an
#        optimised build without sanitizers)
set -eu
cpack=$1
build=$2
scratch=$3
fixtures=$4
version=$5
with_gui=$6
hardened=$7

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack could not build the package"
fi
deb=$(find "$scratch" -maxdepth 1 -name '*.deb')
[ -n "$deb" ] && [ "$(echo "$deb" | wc -l)" -eq 1 ] || fail "expected one .deb in $scratch, found: $deb"
echo "package: $deb"

# Debian's own checks, pedantic and informational tags included so that they
# show in the log; an error, a warning or any missing hardening fails.
# Tags that a CPack-built package cannot avoid are overridden, with the
# reason, in the overrides file the package ships. A sanitizer or debug build
# goes without the hardening flags, so only there are those tags let pass.
status=0
lintian --pedantic -I --fail-on none "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
cat "$scratch/lintian.log"
[ "$status" -eq 0 ] || fail "lintian could not check the package (status $status)"
if grep -E '^[EW]: ' "$scratch/lintian.log" >/dev/null; then
  fail "lintian reports errors or warnings (above)"
fi
if [ "$hardened" = 1 ]; then
  if grep -E 'hardening-' "$scratch/lintian.log" >/dev/null; then
    fail "lintian reports missing hardening (above)"
  fi
else
  echo "not a hardened build: lintian's hardening tags are not checked"
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zembrel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

depends=$(field Depends)
echo "Depends: $depends"
expect_dependency() {
  case ", $depends," in
    *", $1 "* | *", $1,"*) ;;
    *) fail "Depends lacks $1" ;;
  esac
}
expect_dependency libc6
expect_dependency libstdc++6

expect_file() {
  [ -f "$root/$1" ] || fail "the package lacks /$1"
}
expect_file usr/bin/zembrel-scan
expect_file usr/share/man/man1/zembrel-scan.1.gz

# The licence, and the changelog made from NEWS, whose newest entry is this
# release.
doc=usr/share/doc/zembrel
expect_file $doc/copyright
grep -qx 'License: MIT' "$root/$doc/copyright" || fail "$doc/copyright does not say License: MIT"
expect_file $doc/changelog.gz
newest=$(gzip -dc "$root/$doc/changelog.gz" | head -n 1)
case "$newest" in
  "zembrel ($version) "*) ;;
  *) fail "the changelog's newest entry is not $version: $newest" ;;
esac

if [ "$with_gui" = ON ]; then
  expect_dependency libqt6widgets6
  expect_dependency fonts-ipafont-gothic
  expect_dependency libqt6svg6
  expect_file usr/bin/zembrel
  expect_file usr/share/applications/io.github.zembrel.Zembrel.desktop
  expect_file usr/share/metainfo/io.github.zembrel.Zembrel.metainfo.xml
  expect_file usr/share/icons/hicolor/scalable/apps/zembrel.svg
  # The window's libraries are all there to be found on this system.
  if ldd "$root/usr/bin/zembrel" | grep 'not found' >&2; then
    fail "the packaged zembrel links libraries this system lacks"
  fi
  # The desktop entry, metainfo and icon, read together as a desktop does.
  appstreamcli validate-tree --no-net "$root" >&2 || fail "appstreamcli validate-tree"
  # The packaged window starts and keeps running until it is stopped.
  status=0
  QT_QPA_PLATFORM=offscreen timeout 2 "$root/usr/bin/zembrel" 2>"$scratch/zembrel.log" || status=$?
  if [ "$status" -ne 124 ]; then
    cat "$scratch/zembrel.log" >&2
    fail "the packaged zembrel ended with status $status instead of running"
  fi
fi

# The packaged tool runs from the scratch folder.
tool=$root/usr/bin/zembrel-scan
shown=$("$tool" --version)
first=$(echo "$shown" | head -n 1)
[ "$first" = "zembrel-scan (Zembrel) $version" ] || fail "--version printed: $shown"
echo "$shown" | grep -q '^License MIT' || fail "--version names no MIT licence: $shown"
names=$("$tool" --names "$fixtures/imports.bin")
expected=$(printf 'KERNEL32.dll\nUSER32.dll\nmsvcrt.DLL')
[ "$names" = "$expected" ] || fail "--names printed: $names"
echo "ok: the packaged zembrel-scan runs"
