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
  # Erasure certificates: PDF (libharu), QR codes (libqrencode), the fonts
  # they embed, and zbarimg to read the codes back in the tests.
  libhpdf-dev libqrencode-dev fonts-dejavu-core zbar-tools
  clang libclang-rt-14-dev
  # JSON records and signed reports; minisign and the schema validator check
  # them in the tests as a customer would.
  nlohmann-json3-dev libsodium-dev minisign python3-jsonschema
  # Central collection: libpq to build against, and the server the tests
  # start themselves (openssl makes its test CA and certificate for TLS).
  libpq-dev postgresql-15 postgresql-client-15 openssl
  # The fleet portal: its HTTP server (header-only, TLS through OpenSSL),
  # and the headless browser its end-to-end test drives.
  libcpp-httplib-dev libssl-dev chromium chromium-driver python3-selenium
)

"$(dirname "${BASH_SOURCE[0]}")/apt-install.sh" "${PACKAGES[@]}"
