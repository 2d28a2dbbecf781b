#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent:
# only missing packages are fetched. Needs root (apt-get).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  libhidapi-dev libudev-dev
  qt6-base-dev xvfb xauth
  # Stand-ins of the window's fonts: Palatino, Century Schoolbook and Times
  # shapes (URW), Courier New's widths (Liberation Mono).
  fonts-urw-base35 fonts-liberation2
  qpdf poppler-utils libxml2-utils python3
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages and not root; run as root or install: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
