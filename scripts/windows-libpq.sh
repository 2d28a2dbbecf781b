#!/usr/bin/env bash
# Cross-builds libpq, PostgreSQL's client library, for 64-bit Windows
# (mingw-w64) from Debian's own postgresql-15 source package, the version
# of the libpq-dev the Linux build uses, with TLS, into a cache folder
# outside the source tree:
#   KT42R_WIN_LIBPQ  install folder (default: /opt/kt42r-win/libpq)
#   KT42R_JOBS       parallel compile jobs (default: 2)
# Installed: the client headers and five static archives, libpq.a,
# libpgcommon.a and libpgport.a, then OpenSSL's libssl.a and libcrypto.a
# (link them in that order, then secur32, ws2_32, shell32, crypt32 and
# bcrypt), so that the programs stay one self-contained .exe each. TLS is
# OpenSSL 3.0 (scripts/windows-openssl.sh): sslmode=verify-full works as on
# Linux, with the CA named by sslrootcert. Built without zlib, ICU or
# readline, which the client library does not need.
#
# Idempotent: a finished build of the same source, OpenSSL and options
# returns at once (scripts/windows-cache.sh). The source comes from
# Debian's archive (scripts/debian-source.sh); nothing else is downloaded.
# About 5 minutes on 2 cores, most of it configure and src/common.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/windows-cache.sh"
"$root/scripts/apt-install.sh" dpkg-dev make perl g++-mingw-w64-x86-64-posix libpq-dev
version="$(dpkg-query -W -f='${Version}' libpq-dev)"
"$root/scripts/windows-openssl.sh"
openssl="${KT42R_WIN_OPENSSL:-/opt/kt42r-win/openssl}"
options=(--host=$host --without-readline --without-zlib --without-icu --with-ssl=openssl)
# The Windows libraries OpenSSL's static archives call.
ssl_libs="-lcrypt32 -lws2_32 -lbcrypt -luser32 -ladvapi32"
cache_begin libpq "${KT42R_WIN_LIBPQ:-/opt/kt42r-win/libpq}" "postgresql-15 $version" \
  "openssl $(cat "$openssl/.kt42r-build")" "${options[@]}" "$ssl_libs"
prefix="$cache_prefix"

"$root/scripts/debian-source.sh" postgresql-15 "$version" "$work"
src="$work/postgresql-15"
echo "libpq for Windows: configure"
(cd "$src" && cache_step configure ./configure "${options[@]}" CPPFLAGS="-I$openssl/include" \
  LDFLAGS="-L$openssl/lib" LIBS="$ssl_libs")
echo "libpq for Windows: build"
cache_step make make -C "$src/src/interfaces/libpq" -j "$jobs"

mkdir -p "$prefix/include" "$prefix/lib"
cp "$src/src/interfaces/libpq/libpq-fe.h" "$src/src/interfaces/libpq/libpq-events.h" \
  "$src/src/include/postgres_ext.h" "$src/src/include/pg_config_ext.h" \
  "$src/src/include/pg_config.h" "$prefix/include/"
# The objects of libpq.dll, without its version resource, as a static
# archive; the two helper archives are the ones the DLL was linked with.
objects=()
for o in "$src"/src/interfaces/libpq/*.o; do
  [[ $(basename "$o") == win32ver.o ]] || objects+=("$o")
done
x86_64-w64-mingw32-ar crs "$prefix/lib/libpq.a" "${objects[@]}"
# libpq brings its own small pthread emulation (pthread-win32.o), whose
# mutex is another type than the one of the compiler's winpthreads that
# std::thread and std::mutex use: the two must not meet at link time.
# libpq's copies get names of their own, in the definitions and the calls.
symbols="$work/pthread-names"
x86_64-w64-mingw32-nm --defined-only "$src/src/interfaces/libpq/pthread-win32.o" |
  awk '$2 == "T" { print $3, "kt42r_libpq_" $3 }' >"$symbols"
x86_64-w64-mingw32-objcopy --redefine-syms="$symbols" "$prefix/lib/libpq.a"
cp "$src/src/common/libpgcommon_shlib.a" "$prefix/lib/libpgcommon.a"
cp "$src/src/port/libpgport_shlib.a" "$prefix/lib/libpgport.a"
cp "$openssl/lib/libssl.a" "$openssl/lib/libcrypto.a" "$prefix/lib/"
cache_done
