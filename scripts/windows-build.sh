#!/usr/bin/env bash
# The Windows build, stage by stage (each a script in scripts/windows/):
#   libraries    the cross tools and every library from Debian's source,
#                each into its cache: libsodium (signatures), libpq with
#                OpenSSL (central), SQLite (the search index), libharu,
#                libqrencode and libpng (certificates); Qt when
#                scripts/windows-qt.sh has built it
#   compile      the committed tree (HEAD) cross-built with mingw-w64: the
#                core, the Win32 backend, every program and the tests
#   unit-tests   the tests under wine (headless: wine's null display driver)
#   tool-checks  the report tools', certificates' and signing tools' checks
#                on the Windows programs
#   installer    with Qt: the deployment folder, the installer and its
#                check under wine in Xvfb
#
#   scripts/windows-build.sh [STAGE...]   (default: every stage, in order)
# Settings: scripts/windows/env.sh.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/windows"
all=(libraries compile unit-tests tool-checks installer)
stages=("${@:-${all[@]}}")
for stage in "${stages[@]}"; do
  [[ -x $here/$stage.sh ]] || { echo "windows-build: no stage '$stage' (${all[*]})" >&2; exit 2; }
done
for stage in "${stages[@]}"; do
  "$here/$stage.sh"
done
