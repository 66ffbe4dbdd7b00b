#!/bin/sh
# Builds the Debian packages from the build folder (zembrel-scan, and zembrel
# when the window is built), has lintian check them, unpacks them into a
# scratch folder, checks their control fields and files, and runs the
# packaged programs from there.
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
debs=$(find "$scratch" -maxdepth 1 -name '*.deb' | sort)
echo "packages:" $debs
scan_deb=$scratch/zembrel-scan_${version}_$(dpkg --print-architecture).deb
window_deb=$scratch/zembrel_${version}_$(dpkg --print-architecture).deb
[ -f "$scan_deb" ] || fail "no $scan_deb"
if [ "$with_gui" = ON ]; then
  [ -f "$window_deb" ] || fail "no $window_deb"
  [ "$(echo "$debs" | wc -l)" -eq 2 ] || fail "expected two packages, found: $debs"
else
  [ "$(echo "$debs" | wc -l)" -eq 1 ] || fail "expected one package, found: $debs"
fi

# Debian's own checks, pedantic and informational tags included so that they
# show in the log; an error, a warning or any missing hardening fails.
# A sanitizer or debug build goes without the hardening flags, so only there
# are those tags let pass.
for deb in $debs; do
  status=0
  lintian --pedantic -I --fail-on none "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
  echo "lintian $(basename "$deb"):"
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
done

# Both packages unpack into one root, as they install.
root=$scratch/root
for deb in $debs; do
  dpkg-deb -x "$deb" "$root"
done

# The fields of the package $deb.
field() { dpkg-deb -f "$deb" "$1"; }
# Checks the fields every package has; $1 is its name.
expect_common_fields() {
  [ "$(field Package)" = "$1" ] || fail "Package: $(field Package), not $1"
  [ "$(field Source)" = zembrel ] || fail "$1: Source: $(field Source)"
  [ "$(field Version)" = "$version" ] || fail "$1: Version: $(field Version), not $version"
  [ "$(field Section)" = utils ] || fail "$1: Section: $(field Section)"
  [ -n "$(field Maintainer)" ] || fail "$1: no Maintainer"
  [ -n "$(field Description)" ] || fail "$1: no Description"
}
# Checks that the field $1 of $deb names the package $2.
expect_relation() {
  case ", $(field "$1")," in
    *", $2 "* | *", $2,"*) ;;
    *) fail "$(field Package): $1 lacks $2: $(field "$1")" ;;
  esac
}
expect_dependency() { expect_relation Depends "$1"; }
# Checks that the package $deb holds the file /$1.
expect_file() {
  [ -f "$root/$1" ] || fail "the packages lack /$1"
  dpkg-deb -c "$deb" | grep -q " \./$1\$" || fail "$(field Package) lacks /$1"
}

deb=$scan_deb
expect_common_fields zembrel-scan
echo "zembrel-scan Depends: $(field Depends)"
expect_dependency libc6
expect_dependency libstdc++6
# -z reads archives through libarchive and compound files through libgsf,
# and --sha256 hashes with libcrypto, all loaded with dlopen(), so named by
# the package itself, with the version
# dpkg-shlibdeps would write for them: the newest that the library package's
# symbols file gives the functions listed in the header that calls them.
needed_version() {
  symbols=$(dpkg-query --control-path "$1" symbols)
  [ -f "$symbols" ] || fail "$1 has no symbols file"
  sed -n 's/^ *X(\([A-Za-z0-9_]*\)).*/\1/p' "$2" | while read -r function; do
    sed -n "s/^ $function@[^ ]* \([^ ]*\).*/\1/p" "$symbols"
  done | sort -V | tail -n 1
}
source_dir=$fixtures/../..
archive_version=$(needed_version libarchive13 "$source_dir/scan/archive/archive_library.h")
crypto_version=$(needed_version libssl3 "$source_dir/scan/posix/crypto_library.h")
gsf_version=$(needed_version libgsf-1-114 "$source_dir/scan/archive/posix/gsf_library.h")
[ -n "$archive_version" ] && [ -n "$crypto_version" ] && [ -n "$gsf_version" ] ||
  fail "no versions in the symbols files"
expect_dependency "libarchive13 (>= $archive_version)"
expect_dependency "libgsf-1-114 (>= $gsf_version)"
expect_dependency "libssl3 (>= $crypto_version)"
# The command line needs nothing of Qt.
if field Depends | grep -i qt >&2; then
  fail "zembrel-scan depends on Qt"
fi
expect_file usr/bin/zembrel-scan
expect_file usr/share/man/man1/zembrel-scan.1.gz
expect_file usr/share/bash-completion/completions/zembrel-scan
expect_file usr/share/zsh/vendor-completions/_zembrel-scan

# The licence, and the changelog made from NEWS, whose newest entry is this
# release.
# Checks the documents of the package $deb, named $1.
expect_documents() {
  doc=usr/share/doc/$1
  expect_file $doc/copyright
  grep -qx 'License: MIT' "$root/$doc/copyright" || fail "$doc/copyright does not say License: MIT"
  expect_file $doc/changelog.gz
  newest=$(gzip -dc "$root/$doc/changelog.gz" | head -n 1)
  case "$newest" in
    "zembrel ($version) "*) ;;
    *) fail "the changelog's newest entry is not $version: $newest" ;;
  esac
}
expect_documents zembrel-scan

if [ "$with_gui" = ON ]; then
  deb=$window_deb
  expect_common_fields zembrel
  expect_documents zembrel
  echo "zembrel Depends: $(field Depends)"
  echo "zembrel Recommends: $(field Recommends)"
  expect_dependency libqt6widgets6
  expect_dependency fonts-ipafont-gothic
  expect_dependency libqt6svg6
  expect_file usr/bin/zembrel
  expect_file usr/share/applications/io.github.zembrel.Zembrel.desktop
  expect_file usr/share/metainfo/io.github.zembrel.Zembrel.metainfo.xml
  expect_file usr/share/icons/hicolor/scalable/apps/zembrel.svg
  expect_file usr/share/man/man1/zembrel.1.gz
  expect_file usr/share/bash-completion/completions/zembrel
  expect_file usr/share/zsh/vendor-completions/_zembrel
  # As Debian's Qt 6 applications that name Wayland's plugin do; and the
  # command line, from the same build.
  expect_relation Recommends qt6-wayland
  expect_relation Recommends zembrel-scan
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
