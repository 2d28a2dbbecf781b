#!/usr/bin/env bash
# Cross-builds libsodium for 64-bit Windows (mingw-w64), static, from
# Debian's own libsodium source package, the same version the Linux build
# uses, into a cache folder outside the source tree:
#   KT42R_WIN_SODIUM  install folder (default: /opt/kt42r-win/libsodium)
#   KT42R_JOBS        parallel compile jobs (default: 2)
#
# Idempotent: a finished build of the same source and options returns at
# once (scripts/windows-cache.sh). The source comes from Debian's archive
# (scripts/debian-source.sh); nothing else is downloaded.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/windows-cache.sh"
"$root/scripts/apt-install.sh" libsodium-dev g++-mingw-w64-x86-64-posix make autoconf automake libtool
version="$(dpkg-query -W -f='${Version}' libsodium-dev)"
# Static, so that the Windows programs need no DLL beside them.
options=(--host=$host --disable-shared --enable-static --disable-dependency-tracking --disable-ssp)
cache_begin libsodium "${KT42R_WIN_SODIUM:-/opt/kt42r-win/libsodium}" "libsodium $version" "${options[@]}"

"$root/scripts/debian-source.sh" libsodium "$version" "$work"
cd "$work/libsodium"
# Debian's source carries no configure script: its build makes one, as here.
[[ -x configure ]] || cache_step autoreconf autoreconf -fi
cache_step configure env CC=$host-gcc-posix CFLAGS=-O2 ./configure --prefix="$cache_prefix" "${options[@]}"
cache_step build make -j "$jobs"
cache_step install make install
cache_done
