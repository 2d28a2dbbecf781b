#!/usr/bin/env bash
# Stage 5 of the Windows build: with Qt for Windows, the deployment folder
# and the installer (scripts/windows-package.sh), checked under wine in
# Xvfb as a user gets it (scripts/windows-desktop-check.sh).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
if [[ -z $qt ]]; then
  echo "installer: no Qt for Windows, so no window to install (scripts/windows-qt.sh)"
  exit 0
fi
"$root/scripts/windows-package.sh" "$cmake_dir" "$qt" "$build/package" "$WINEPREFIX/drive_c/windows/system32"
xvfb-run -a -s "-screen 0 1280x1024x24" "$root/scripts/windows-desktop-check.sh" "$build/package" "$build/desktop"
