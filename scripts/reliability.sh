#!/usr/bin/env bash
# The reliability checks CI runs after the normal build and tests:
#   1. the whole test suite built with AddressSanitizer and
#      UndefinedBehaviorSanitizer, in build-asan/;
#   2. every fuzz target for a short time (scripts/fuzz.sh, build-fuzz/);
#   3. a short soak, crash and hostile-input run of the sanitized monitor.
#
#   scripts/reliability.sh [FUZZ_SECONDS] [SOAK_SECONDS] [KILLS]   default 20 90 12
# The long runs are scripts/fuzz.sh and scripts/soak.sh with their defaults.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fuzz_seconds="${1:-20}"
soak_seconds="${2:-90}"
kills="${3:-12}"

start=$(date +%s)
# -O1: AddressSanitizer's documentation asks for -O1 or higher to run at a
# fair speed, and -O1 compiles in 72% of -O2's time (five of the heaviest
# files, each both ways in turn), which keeps a CI run from empty caches
# inside its time.
sanitize_flags="-O1 -g -DNDEBUG"
KT42R_BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DKT42R_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitize_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitize_flags"
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j 2)
echo "reliability: sanitizer build and tests took $(( $(date +%s) - start )) s"

start=$(date +%s)
KT42R_JOBS="${KT42R_JOBS:-2}" "$root/scripts/fuzz.sh" "$fuzz_seconds"
echo "reliability: fuzz build and runs took $(( $(date +%s) - start )) s"

start=$(date +%s)
KT42R_SOAK_BINARY="$root/build-asan/apps/kt42r" "$root/scripts/soak.sh" "$soak_seconds" "$kills"
echo "reliability: soak, crash and hostile runs took $(( $(date +%s) - start )) s"
