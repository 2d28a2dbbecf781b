#!/usr/bin/env bash
# Stage 3 of the Windows build: every unit and widget test under wine
# (the report tools' checks are the next stage).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
wine_session
cd "$cmake_dir"
# Under load, wine now and then fails to start a test program: it ends at
# once with no output at all (seen 3 times in about 12 runs, each time a
# different test that then passed alone). Such a test gets one more run; a
# test that fails twice fails the build.
rm -f tests/ui/*.log
if ! ctest --output-on-failure -j 2 -E '^(report_tools|report_signing|key_faults|certificate_tools|intake_tool)$' --repeat until-pass:2; then
  # The widget tests' own logs (their standard output is lost under wine).
  for log in tests/ui/*.log; do
    [[ -f $log ]] && grep -q '^FAIL' "$log" && { echo "== $log"; grep -B2 -A4 '^FAIL' "$log"; }
  done
  exit 1
fi
