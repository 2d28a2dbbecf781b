#!/usr/bin/env bash
# Cross-builds the libraries of the erasure certificates for 64-bit Windows
# (mingw-w64), static, each into a cache folder of its own:
#   /opt/kt42r-win/libpng    libpng 1.6 (PNG logos are read with it)
#   /opt/kt42r-win/qrencode  libqrencode (the QR codes)
#   /opt/kt42r-win/libharu   libharu (the PDF documents): lib/libhpdfs.a
# (KT42R_WIN_LIBS: another parent folder), with KT42R_JOBS compile jobs.
# zlib is Debian's own build for mingw-w64 (libz-mingw-w64-dev), linked
# statically from /usr/x86_64-w64-mingw32/lib/libz.a.
#
# libpng is Debian's own source of libpng1.6 1.6.39-2+deb12u5, the
# newest the archive serves whole (bookworm's point release; the Linux
# build has deb12u4), with Debian's patches applied: every security fix of
# its bookworm updates up to deb12u5, several in the simplified API
# (png_image_*) the certificates read logos with. The security archive's
# deb12u6 comes without its .dsc and packaging: whatever it adds is not in
# this build.
#
# qrencode and libharu are built from the original tarballs of their
# Debian source packages (the versions the Linux build uses): the archive
# serves these and the .dsc but not Debian's packaging (.debian.tar.xz).
# Each tarball's SHA-256 is pinned below and checked against the .dsc
# (scripts/debian-source.sh --orig). Debian's patches are therefore not
# applied, and what they change cannot be read here; the code built is
# upstream's release, byte for byte the tarball the .dsc names, with
# upstream's own CMake build. What the two read is the program's own:
# qrencode the short text of a page's QR code, libharu the page content
# and the station's TrueType fonts; a PNG logo reaches libharu decoded, as
# pixels, and of a JPEG logo (bounded to 8 MiB) it reads the header to
# embed the file as it is.
#
# Idempotent: a finished build of the same source and options returns at
# once (scripts/windows-cache.sh); libharu is built again when libpng is.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/windows-cache.sh"
"$root/scripts/apt-install.sh" cmake ninja-build gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
libs="${KT42R_WIN_LIBS:-/opt/kt42r-win}"
sysroot=/usr/$host
zlib=(-DZLIB_INCLUDE_DIR=$sysroot/include -DZLIB_LIBRARY=$sysroot/lib/libz.a)
zlib_version="$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"

# A CMake project of the original source, built and installed into the cache.
cmake_build() {
  local src="$1"
  shift
  cache_step configure cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$cache_prefix" "$@"
  cache_step build cmake --build "$work/build" -j "$jobs"
  cache_step install cmake --install "$work/build"
}

png_options=(-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
             -DPNG_HARDWARE_OPTIMIZATIONS=ON "${zlib[@]}")
png_version=1.6.39-2+deb12u5
(
  cache_begin libpng "$libs/libpng" "libpng1.6 $png_version" "zlib $zlib_version" "${png_options[@]}"
  "$root/scripts/debian-source.sh" libpng1.6 $png_version "$work"
  cmake_build "$work/libpng1.6" "${png_options[@]}"
  cache_done
)

qr_options=(-DBUILD_SHARED_LIBS=OFF -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DWITHOUT_PNG=ON)
qr_sha256=e455d9732f8041cf5b9c388e345a641fd15707860f928e94507b1961256a6923
(
  cache_begin qrencode "$libs/qrencode" "qrencode 4.1.1" $qr_sha256 "${qr_options[@]}"
  "$root/scripts/debian-source.sh" --orig qrencode 4.1.1 $qr_sha256 "$work"
  cmake_build "$work/qrencode" "${qr_options[@]}"
  cache_done
)

haru_options=(-DLIBHPDF_SHARED=OFF -DLIBHPDF_STATIC=ON -DLIBHPDF_EXAMPLES=OFF "${zlib[@]}"
              -DPNG_PNG_INCLUDE_DIR="$libs/libpng/include" -DPNG_LIBRARY="$libs/libpng/lib/libpng16.a")
haru_sha256=87e8269d4b1b333a6e44168b4209bc6442ae3a11557cc8dc386fed65400bd34e
(
  cache_begin libharu "$libs/libharu" "libharu 2.3.0+dfsg" $haru_sha256 "libpng $(cat "$libs/libpng/.kt42r-build")" \
    "${haru_options[@]}"
  "$root/scripts/debian-source.sh" --orig libharu 2.3.0+dfsg $haru_sha256 "$work"
  cmake_build "$work/libharu" "${haru_options[@]}"
  cache_done
)
