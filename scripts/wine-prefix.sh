#!/usr/bin/env bash
# Makes a wine prefix ready for the Windows programs, once:
#   scripts/wine-prefix.sh PREFIX null|x11
# null: wine's null graphics driver (windows without a display, for the
# tests); x11: the X display in DISPLAY. The fonts a Windows installation
# has and wine has not (Courier New, Arial, Times New Roman) are mapped on
# their metric clones from Debian's fonts-liberation2, as the programs'
# fixed-width log lines and form texts are measured in them.
set -euo pipefail
prefix="$1" driver="$2"
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
wine_env "$prefix"
stamp="$prefix/.kt42r-ready-$driver"
[[ -f $stamp ]] && exit 0
rm -rf "$prefix"
"$wine" wineboot -i >/dev/null 2>&1 || true
if [[ $driver == null ]]; then
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
fi
for pair in "Courier New=Liberation Mono" "Arial=Liberation Sans" "Times New Roman=Liberation Serif"; do
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${pair%%=*}" /d "${pair#*=}" /f >/dev/null
done
"$wineserver" -w
touch "$stamp"
