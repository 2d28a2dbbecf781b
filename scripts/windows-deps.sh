#!/usr/bin/env bash
# Installs what the Windows cross build needs: the mingw-w64 compiler (posix
# threads), wine to run the tests, and GoogleTest's sources to build it for
# Windows. Idempotent: only missing packages are fetched. Needs root (apt-get).
set -euo pipefail

PACKAGES=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix
  wine64
  googletest
  qpdf poppler-utils libxml2-utils python3
  # JSON headers for the cross build; the signing and schema checks.
  nlohmann-json3-dev minisign python3-jsonschema
)

"$(dirname "${BASH_SOURCE[0]}")/apt-install.sh" "${PACKAGES[@]}"
