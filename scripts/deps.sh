#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent:
# only missing packages are fetched. Needs root (apt-get).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  libhidapi-dev libudev-dev
  libsqlite3-dev
  qt6-base-dev xvfb xauth
  # Stand-ins of the window's fonts: Palatino, Century Schoolbook and Times
  # shapes (URW), Courier New's widths (Liberation Mono).
  fonts-urw-base35 fonts-liberation2
  qpdf poppler-utils libxml2-utils python3
  clang libclang-rt-14-dev
)

"$(dirname "${BASH_SOURCE[0]}")/apt-install.sh" "${PACKAGES[@]}"
