#!/usr/bin/env bash
# The headless monitor under load, faults, kills and hostile input:
# tests/soak/soak.py (ten virtual machines), crash.py (SIGKILL and restart),
# hostile.py (Machine IDs that try to leave the folder, damaged files).
#
#   scripts/soak.sh [SOAK_SECONDS] [KILLS]      default 600 s and 40 kills
#
# The monitor is $KT42R_SOAK_BINARY, else the sanitizer build's
# (build-asan/apps/kt42r) when there is one, else build/apps/kt42r.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
kills="${2:-40}"
binary="${KT42R_SOAK_BINARY:-}"
if [[ -z $binary ]]; then
  binary="$root/build/apps/kt42r"
  [[ -x $root/build-asan/apps/kt42r ]] && binary="$root/build-asan/apps/kt42r"
fi
[[ -x $binary ]] || { echo "soak: no monitor at $binary; build first" >&2; exit 1; }
echo "soak: monitor $binary"

status=0
python3 "$root/tests/soak/hostile.py" "$binary" || status=1
python3 "$root/tests/soak/crash.py" "$binary" --kills "$kills" || status=1
python3 "$root/tests/soak/soak.py" "$binary" --seconds "$seconds" || status=1
exit $status
