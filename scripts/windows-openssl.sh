#!/usr/bin/env bash
# Cross-builds OpenSSL 3.0 (libssl and libcrypto, static) for 64-bit
# Windows (mingw-w64), for libpq's TLS, from the original tarball of
# Debian's openssl source package in its security archive, into a cache
# folder outside the source tree:
#   KT42R_WIN_OPENSSL  install folder (default: /opt/kt42r-win/openssl)
#   KT42R_JOBS         parallel compile jobs (default: 2)
# Installed: include/openssl, lib/libssl.a and lib/libcrypto.a (link them
# in that order, then crypt32, ws2_32, bcrypt, user32 and advapi32).
#
# The archive serves the original tarball and its signature but neither
# the .dsc nor Debian's packaging: the tarball's SHA-256 is pinned below
# (it is the one the archive's signed source index gives). Debian's patches
# are therefore not applied. They are its build targets and library paths
# for Debian's own packages, its manual sections, test-suite fixes, and its
# system-wide openssl.cnf that raises the default security level and the
# lowest TLS version to 1.2. None of these touches the code a TLS client
# runs; the one that matters to a client, TLS 1.2 at the least, libpq sets
# itself (ssl_min_protocol_version, TLSv1.2 by default).
#
# No openssl.cnf is read: OpenSSL's build puts the prefix before an
# --openssldir it does not take for an absolute path, so the folder built
# in is "/opt/kt42r-win/openssl/C:/Program Files/Common Files/SSL", which
# no Windows path can be (a colon inside it); a file planted on a station
# cannot change the programs' TLS. (OPENSSL_CONF, set by hand, still can,
# as everywhere.)
#
# Idempotent: a finished build of the same source and options returns at
# once (scripts/windows-cache.sh). About 12 minutes on 2 cores.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/windows-cache.sh"
"$root/scripts/apt-install.sh" perl make gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
upstream=3.0.22
sha256=67ebca7e50d17383028045486653492195b83db95f8558709701bb47b5c1ef81
# Static libraries only; no tests, nor the command-line tool. The
# modules (legacy provider, engines) would be DLLs beside the program:
# none is needed for TLS.
options=(mingw64 no-shared no-module no-tests no-engine no-dso)
cache_begin OpenSSL "${KT42R_WIN_OPENSSL:-/opt/kt42r-win/openssl}" "openssl $upstream" "$sha256" "${options[@]}"

"$root/scripts/debian-source.sh" --orig openssl "$upstream" "$sha256" "$work"
src="$work/openssl"
cd "$src"
cache_step configure env CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib RC=$host-windres \
  ./Configure "${options[@]}" --prefix="$cache_prefix" --libdir=lib \
  --openssldir="C:/Program Files/Common Files/SSL"
cache_step build make -j "$jobs" build_libs
cache_step install make install_dev
cache_done
