#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows (MinGW-w64, static) from the sources of the
# Qt that Debian packages, with the host tools of Debian's own Qt
# (qt6-base-dev-tools), into a cache folder outside the checkout:
#   packaging/windows/build-qt.sh           prints the prefix, building it first if missing
#   packaging/windows/build-qt.sh --prefix  prints the prefix only
# The prefix is named after the Qt version and a hash of this script, so a
# change of options builds anew instead of reusing a different Qt.
#
# Only what the window needs: Core, Gui, Widgets, Test, the Windows and
# offscreen platform plugins. No SQL, network, D-Bus, ICU or printing, and
# no qtsvg: the Windows build carries its icons as PNG, rendered from the
# SVG sources when it is built. Two facts of 6.4.2: Debian's source tarball has
# no wintab.h, so tablet events are off; the Windows platform plugin does
# not compile without OpenGL, which stays dynamic (loaded when used).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
version=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/+.*//')
# What makes one Qt build differ from another: these options and the compiler.
options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_sql_sqlite=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_zstd=OFF
  -DINPUT_opengl=dynamic
)
compiler=$(x86_64-w64-mingw32-g++-posix --version | head -n1)
key=$(printf '%s\n' "${options[@]}" "$compiler" | sha256sum | cut -c1-12)
cache=${OMF_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/omf-tool}
prefix=$cache/qt-$version-mingw-static-$key
jobs=${JOBS:-$(nproc)}

if [ "${1:-}" = --prefix ] || [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "build-qt: $*" >&2; }

# Debian's source packages need a deb-src line for the same archive.
if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q "^Version: $version"; then
  log "adding deb-src for Debian's Qt sources"
  sudo=$([ "$(id -u)" = 0 ] || echo sudo)
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/omf-tool-debian-src.sources >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $sudo tee /etc/apt/sources.list.d/omf-tool-debian-src.list >/dev/null
  fi
  $sudo apt-get update -qq
fi

work=$cache/work-$version-$key
rm -rf "$work"
mkdir -p "$work"
started=$SECONDS
for pkg in qt6-base; do
  (cd "$work" && apt-get source --download-only -qq "$pkg" 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2 || true)
done
# The upstream tarballs as Debian ships them; Debian's own patches are for
# its Linux builds and are not applied.
for tarball in "$work"/qt6-base_*.orig.tar.xz; do
  tar -xJf "$tarball" -C "$work"
done
base_src=$(find "$work" -maxdepth 1 -type d -name 'qtbase-*' | head -n1)
log "sources unpacked in $((SECONDS - started)) s"

staging=$prefix.partial
rm -rf "$staging"
cmake -S "$base_src" -B "$work/build-base" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$staging" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$(dirname "$(dpkg -L qt6-base-dev | grep -m1 /cmake/Qt6HostInfo/)")/.." \
  "${options[@]}" >"$work/configure-base.log" 2>&1 ||
  { tail -n 40 "$work/configure-base.log"; exit 1; }
log "qtbase configured in $((SECONDS - started)) s"
cmake --build "$work/build-base" -j "$jobs" >"$work/build-base.log" 2>&1 ||
  { tail -n 60 "$work/build-base.log"; exit 1; }
cmake --install "$work/build-base" >/dev/null
log "qtbase built in $((SECONDS - started)) s"

touch "$staging/.complete"
rm -rf "$prefix"
mv "$staging" "$prefix"
rm -rf "$work"
echo "$prefix"
