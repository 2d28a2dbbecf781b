#!/usr/bin/env bash
# Installs what the Windows cross build needs: the mingw-w64 compiler (posix
# threads), wine to run the tests, GoogleTest's sources to build it for
# Windows, NSIS for the installer, and Xvfb with ImageMagick's import to
# see the window under wine. Idempotent: only missing packages are
# fetched. Needs root (apt-get).
set -euo pipefail

PACKAGES=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix
  wine64
  googletest
  qpdf poppler-utils libxml2-utils python3
  nsis xvfb xauth imagemagick x11-utils
  # JSON headers for the cross build; the signing and schema checks.
  nlohmann-json3-dev minisign python3-jsonschema
  # zlib for libpng and libharu (Debian's own build for mingw-w64); the
  # certificates' fonts under wine and zbarimg to read their QR codes back;
  # openssl for the TLS test's CA.
  libz-mingw-w64-dev fonts-dejavu-core zbar-tools openssl
)

"$(dirname "${BASH_SOURCE[0]}")/apt-install.sh" "${PACKAGES[@]}"
