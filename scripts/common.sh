# Shared by the scripts in this folder: package installation and the build.
# Source it; it sets ROOT to the checkout's top folder.

set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Packages every build needs; the scripts add their own.
ZEMBREL_BUILD_PACKAGES=(cmake ninja-build g++ pkgconf libssl-dev libgtest-dev libgmock-dev
  libbenchmark-dev
  libarchive-dev
  # for the archive tests' fixtures, made at test time with Debian's tools
  libarchive-tools zip unzip p7zip-full gcab zstd xz-utils lz4 ncompress bzip2
  qt6-base-dev libqt6svg6 libgl-dev fonts-ipafont-gothic qt6-translations-l10n
  # the window takes the window manager's close request from X11 itself
  libxcb1-dev
  # for the tests of the desktop files, the manual page and the Debian package
  desktop-file-utils appstream groff-base dpkg-dev lintian
  # for the test of the real window: an X server, a window manager, and tools
  # that click, type and read the clipboard as a user would
  xvfb openbox xdotool xclip
  # for the test of the README's recipe for large collections
  parallel jq
  # for the test of the zsh completion
  zsh)

# Installs those of the given Debian packages that are missing, with apt-get as
# root or through sudo otherwise.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq || true
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Configures and builds into the folder $1 with the extra CMake arguments
# that follow.
build_tree() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
