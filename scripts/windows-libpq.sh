#!/usr/bin/env bash
# Cross-builds libpq, PostgreSQL's client library, for 64-bit Windows
# (mingw-w64) from Debian's own postgresql-15 source package, the version
# of the libpq-dev the Linux build uses, into a cache folder outside the
# source tree:
#   KT42R_WIN_LIBPQ  install folder (default: /opt/kt42r-win/libpq)
#   KT42R_JOBS       parallel compile jobs (default: 2)
# Installed: the client headers and three static archives, libpq.a,
# libpgcommon.a and libpgport.a (link them in that order, then secur32,
# ws2_32 and shell32), so that the programs stay one self-contained .exe
# each. Built without OpenSSL (Debian has none for mingw-w64): no TLS, and
# libpq says so when a URL asks for it. Nor zlib, ICU or readline, which
# the client library does not need.
#
# Idempotent: when the install folder holds a finished build of the same
# version, it returns at once. The source comes from Debian's archive
# (scripts/debian-source.sh); nothing else is downloaded. About 5 minutes
# on 2 cores, most of it configure and src/common.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${KT42R_WIN_LIBPQ:-/opt/kt42r-win/libpq}"
jobs="${KT42R_JOBS:-2}"
"$root/scripts/apt-install.sh" dpkg-dev make perl g++-mingw-w64-x86-64-posix libpq-dev
version="$(dpkg-query -W -f='${Version}' libpq-dev)"
stamp="$prefix/.kt42r-libpq-build"
build_rules=2  # moves on when the build below changes
if [[ -f $stamp && "$(cat "$stamp")" == "$version $build_rules" ]]; then
  exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kt42r-libpq.XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$root/scripts/debian-source.sh" postgresql-15 "$version" "$work"
src="$work/postgresql-15"
echo "libpq for Windows: configure"
(cd "$src" && ./configure --host=x86_64-w64-mingw32 --without-readline --without-zlib \
  --without-icu --without-openssl >"$work/configure.log" 2>&1) ||
  { tail -20 "$work/configure.log" >&2; exit 1; }
echo "libpq for Windows: build"
make -C "$src/src/interfaces/libpq" -j "$jobs" >"$work/make.log" 2>&1 ||
  { tail -20 "$work/make.log" >&2; exit 1; }

rm -rf "$prefix"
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
echo "$version $build_rules" >"$stamp"
echo "libpq for Windows: $prefix ($version)"
