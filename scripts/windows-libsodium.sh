#!/usr/bin/env bash
# Cross-builds libsodium for 64-bit Windows (mingw-w64), static, from
# Debian's own libsodium source package, the same version the Linux build
# uses, into a cache folder outside the source tree:
#   KT42R_WIN_SODIUM  install folder (default: /opt/kt42r-win/libsodium)
#   KT42R_JOBS        parallel compile jobs (default: 2)
# Prints nothing but the install folder's line on a cached run.
#
# Idempotent: when the install folder holds a finished build of the same
# source and settings, it returns at once. The source comes from Debian's
# archive (scripts/debian-source.sh); nothing else is downloaded.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${KT42R_WIN_SODIUM:-/opt/kt42r-win/libsodium}"
jobs="${KT42R_JOBS:-2}"
"$root/scripts/apt-install.sh" libsodium-dev g++-mingw-w64-x86-64-posix make autoconf automake libtool
version="$(dpkg-query -W -f='${Version}' libsodium-dev)"

# Static, so that the Windows programs need no DLL beside them.
options=(--host=x86_64-w64-mingw32 --disable-shared --enable-static
         --disable-dependency-tracking --disable-ssp)
settings_id="$version ${options[*]}"
stamp="$prefix/.kt42r-sodium-build"
if [[ -f $stamp && "$(cat "$stamp")" == "$settings_id" ]]; then
  echo "libsodium for Windows: $prefix (libsodium $version, cached)"
  exit 0
fi

work="${KT42R_WIN_SODIUM_WORK:-$(dirname "$prefix")/libsodium-work}"
rm -rf "${work:?}" "${prefix:?}"
mkdir -p "$work"
"$root/scripts/debian-source.sh" libsodium "$version" "$work"
src="$work/libsodium"
(
  cd "$src"
  # Debian's source carries no configure script: its build makes one, as here.
  [[ -x configure ]] || autoreconf -fi >"$work/autoreconf.log" 2>&1
  CC=x86_64-w64-mingw32-gcc-posix CFLAGS="-O2" ./configure --prefix="$prefix" "${options[@]}" >"$work/configure.log"
  make -j "$jobs" >"$work/make.log"
  make install >"$work/install.log"
)
echo "$settings_id" >"$stamp"
rm -rf "$work"
echo "libsodium for Windows: $prefix (libsodium $version, built)"
