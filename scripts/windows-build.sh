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
# wine now and then fails to start a program: "failed to map the shared user
# data: c0000018", exit 1 and, with its messages off, no output at all (2
# starts in 600 beside a build here; once in CI, as ctest read a test list).
# Address randomization had put something where wine maps that page, and
# Debian's wine has no preloader to reserve it first. Every stage therefore
# runs without randomization, which every program it starts inherits: the
# same layout each time, 0 such failures in 1000 starts.
if [[ ${KT42R_FIXED_LAYOUT:-} != 1 ]]; then
  KT42R_FIXED_LAYOUT=1 exec setarch "$(uname -m)" -R "$0" "$@"
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/windows"
all=(libraries compile unit-tests tool-checks installer)
stages=("${@:-${all[@]}}")
for stage in "${stages[@]}"; do
  [[ -x $here/$stage.sh ]] || { echo "windows-build: no stage '$stage' (${all[*]})" >&2; exit 2; }
done
for stage in "${stages[@]}"; do
  "$here/$stage.sh"
done
