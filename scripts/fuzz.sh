#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or
# $KT42R_FUZZ_BUILD_DIR) and runs each for a bounded time, starting from its
# seed corpus in tests/fuzz/corpus/<target>/ (never written: new inputs go
# to the build folder's own corpus).
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     default 60 s, all
#
# A crash, a leak or a failed check stops with the input saved as
# build-fuzz/artifacts/<target>-crash-...; rerun it with
#   build-fuzz/tests/fuzz/<target> build-fuzz/artifacts/<target>-crash-...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KT42R_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true
all=(fuzz_frame fuzz_hid_reports fuzz_machine_link fuzz_port_panel fuzz_reports
     fuzz_report_text fuzz_logstore_files fuzz_settings_files fuzz_signatures)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKT42R_FUZZ=ON -DKT42R_TESTS=OFF -DKT42R_UI=OFF -DKT42R_HID_LINUX=OFF >/dev/null
cmake --build "$build" -j "${KT42R_JOBS:-1}" --target "${targets[@]}"

mkdir -p "$build/artifacts"
passed=0
failed=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  log="$build/artifacts/$t.log"
  start=$(date +%s)
  if "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
       "$work" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1; then
    result=ok
    passed=$((passed + 1))
  else
    result=FAILED
    failed=$((failed + 1))
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
  echo "$t: $result, ${runs:-?} executions in $(( $(date +%s) - start )) s, ${cov:-cov: ?}, corpus $(ls "$work" | wc -l) inputs"
  if [[ $result != ok ]]; then
    grep -E 'ERROR|check failed|SUMMARY|artifact' "$log" | head -20 || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
