#!/usr/bin/env bash
# Stage 1 of the Windows build: the cross tools and every library, each
# built from Debian's source into its cache (a second when cached).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
"$root/scripts/windows-deps.sh"
# libsodium for the signatures.
"$root/scripts/windows-libsodium.sh"
# libpq with OpenSSL for central collection; without it the programs say
# that central collection is not in this build.
"$root/scripts/windows-libpq.sh" || echo "libpq for Windows could not be built: no central collection in this build"
# SQLite for the search index.
"$root/scripts/windows-sqlite.sh"
# libharu, libqrencode and libpng for the erasure certificates; zlib is
# Debian's own.
"$root/scripts/windows-certificate-libs.sh"
if [[ -n $qt ]]; then
  echo "Qt for Windows: $qt"
else
  echo "Qt for Windows is not built: kt42r.exe without its window (build it: scripts/windows-qt.sh)"
fi
