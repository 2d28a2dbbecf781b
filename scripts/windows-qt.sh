#!/usr/bin/env bash
# Cross-builds Qt 6 for 64-bit Windows (mingw-w64) from Debian's own
# qt6-base source package, the same version the Linux build uses, into a
# cache folder outside the source tree:
#   KT42R_WIN_QT   install folder (default: /opt/kt42r-win/qt6)
#   KT42R_JOBS     parallel compile jobs (default: 2)
# Built: Core, Gui, Widgets and Test, the qwindows platform plugin and the
# windowsvista style. The host tools (moc, uic, rcc) are
# Debian's own (QT_HOST_PATH=/usr).
#
# Idempotent: a finished build of the same source and options returns at
# once (scripts/windows-cache.sh). The source comes from Debian's archive
# (scripts/debian-source.sh); nothing else is downloaded.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/windows-cache.sh"
"$root/scripts/apt-install.sh" dpkg-dev cmake ninja-build perl python3 \
  g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools
version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"

# Features off, and why:
# - OpenGL: the program paints with the raster engine; switching it off
#   takes all four settings (opengl alone fails in qwindowswindow.cpp).
# - direct2d and directwrite3 go together (qwindows fails to link with
#   only one of them off); the font engine is GDI/DirectWrite 1.
# - The dfsg source has no src/3rdparty/wintab: no tablet events.
# - sql, network, dbus, printsupport, concurrent, xml: not used.
# zlib, libpng, libjpeg, harfbuzz, pcre2 and freetype are the bundled
# copies in Debian's source.
qt_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DBUILD_SHARED_LIBS=ON
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_opengl_dynamic=OFF
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
)

cache_begin Qt "${KT42R_WIN_QT:-/opt/kt42r-win/qt6}" "qt6-base $version" "${qt_options[@]}"
prefix="$cache_prefix"
mkdir -p "$work/src"
"$root/scripts/debian-source.sh" qt6-base "$version" "$work/src"

cat >"$work/toolchain.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

echo "Qt for Windows: configuring"
cache_step configure cmake -S "$work/src/qt6-base" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${qt_options[@]}"
echo "Qt for Windows: building Core, Gui, Widgets, Test and the qwindows plugin"
cache_step build cmake --build "$work/build" -j "$jobs"
cache_step install cmake --install "$work/build"
for need in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll plugins/platforms/qwindows.dll; do
  [[ -f $prefix/$need ]] || { echo "Qt for Windows: $need was not built" >&2; exit 1; }
done
cache_done
