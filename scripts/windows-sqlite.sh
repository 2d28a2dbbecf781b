#!/usr/bin/env bash
# Cross-builds SQLite for 64-bit Windows (mingw-w64) from Debian's own
# sqlite3 source package, the same version the Linux build links, into a
# cache folder outside the source tree:
#   KT42R_WIN_SQLITE  install folder (default: /opt/kt42r-win/sqlite)
# The amalgamation (sqlite3.c) is made from the source with the host's
# tools, then compiled with FTS5 into a static library:
#   $KT42R_WIN_SQLITE/include/sqlite3.h, $KT42R_WIN_SQLITE/lib/libsqlite3.a
#
# Idempotent: a finished build of the same source and options returns at
# once (scripts/windows-cache.sh). The source comes from Debian's archive
# (scripts/debian-source.sh); nothing else is downloaded.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/windows-cache.sh"
"$root/scripts/apt-install.sh" build-essential tcl libsqlite3-dev gcc-mingw-w64-x86-64-posix
version="$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)"
# The index needs FTS5 (its trigram tokenizer); the rest as Debian builds
# its own library, less what a Windows program of ours does not use.
cflags=(
  -O2 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_SECURE_DELETE
  -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_OMIT_LOAD_EXTENSION
  -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_MEMSTATUS=0
)
cache_begin SQLite "${KT42R_WIN_SQLITE:-/opt/kt42r-win/sqlite}" "sqlite3 $version" "${cflags[@]}"

"$root/scripts/debian-source.sh" sqlite3 "$version" "$work"
# The amalgamation is made by the source's own build (lemon, the keyword
# hash and tclsh scripts run on this machine).
mkdir -p "$work/host" "$cache_prefix/include" "$cache_prefix/lib"
(cd "$work/host" && cache_step configure "$work/sqlite3/configure" && cache_step amalgamation make sqlite3.c)
cache_step compile $host-gcc-posix "${cflags[@]}" -c "$work/host/sqlite3.c" -o "$work/sqlite3.o"
$host-ar rcs "$cache_prefix/lib/libsqlite3.a" "$work/sqlite3.o"
cp "$work/host/sqlite3.h" "$cache_prefix/include/"
cache_done
