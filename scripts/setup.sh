#!/usr/bin/env bash
# Installs what the build and the tests need. Idempotent: it installs only
# what is missing, so every front door (make test, make demo) runs it first.
#
#   setup.sh          what the builds and the tests need
#   setup.sh bench    that, and the peers and the plotter that make bench
#                     measures against and draws with, and the window
#                     manager of its display rows
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
third="$here/third_party"   # ignored by git: unpacked Debian sources live here

# fonts-wqy-microhei: Chinese glyphs for the windows Wine draws (the demo's
# picture of the progress window). g++-multilib and lib32z1-dev: the i386
# build with the sanitizers (native-i386). wine32: the win32 build's tests.
packages=(
  cmake make ninja-build dpkg-dev
  g++ clang zlib1g-dev libdeflate-dev libtinyxml-dev googletest
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  g++-multilib lib32z1-dev
  wine64 wine32:i386 xvfb xauth
  fonts-wqy-microhei
  python3 python3-pefile locales
)
if [ "${1:-}" = bench ]; then
  packages+=(zip unzip pigz gzip gnuplot-nox openbox)
fi

sudo_() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# wine32 (the 32-bit half of Wine, which runs the win32 build) comes from
# the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture"
  sudo_ dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done

apt_updated=0
apt_update() {
  if [ "$apt_updated" = 0 ]; then
    sudo_ apt-get update -qq
    apt_updated=1
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_update
  sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Sources for the mingw builds: Debian's own source packages, with their
# patches applied, unpacked into an ignored folder and compiled by CMake.
#   unpack_source PACKAGE FILE: third_party/PACKAGE, unless FILE is in it
unpack_source() {
  local package="$1" marker="$2"
  [ -f "$third/$package/$marker" ] && return 0
  # apt-get source needs a deb-src entry for the configured mirror.
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    src_list=/etc/apt/sources.list.d/project-deb-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | sudo_ tee "$src_list" >/dev/null
    else
      grep -hE '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | sudo_ tee /etc/apt/sources.list.d/project-deb-src.list >/dev/null
    fi
    apt_updated=0
  fi
  apt_update
  local work srcdir
  work="$(mktemp -d)"
  (cd "$work" && apt-get source -qq "$package" >/dev/null 2>&1)
  srcdir="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)"
  [ -n "$srcdir" ] && [ -f "$srcdir/$marker" ] || { echo "setup: could not get the $package source package" >&2; exit 1; }
  rm -rf "${third:?}/$package"
  mkdir -p "$third"
  mv "$srcdir" "$third/$package"
  rm -rf "$work"
}
unpack_source tinyxml tinyxml.h
unpack_source libdeflate libdeflate.h

# Wine takes its ANSI code page from LANG: zh_CN.UTF-8 gives code page 936.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  echo "setup: generating the zh_CN.UTF-8 locale"
  sudo_ sed -i -E 's/^# *(zh_CN.UTF-8 UTF-8)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | sudo_ tee -a /etc/locale.gen >/dev/null
  sudo_ locale-gen >/dev/null
fi

echo "setup: ok"
