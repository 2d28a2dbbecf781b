#!/usr/bin/env bash
# The certificate benchmark: kt42r-report --format certificate over an
# eraser log of N records (one page per record and the summary pages), and
# the floor kt42r-bench-certificate-floor: libharu writing as many empty
# pages. Each run measures both, one after the other, so they share the
# machine's load; prints medians, the spread and pages per second.
#
#   scripts/bench-certificates.sh [--records N] [--runs R] [--scratch DIR]
# Builds nothing: uses ${KT42R_BUILD_DIR:-build}. Needs /usr/bin/time,
# pdfinfo, python3.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
records=10000
runs=3
scratch="${TMPDIR:-/tmp}/kt42r-bench-certificates"
bench_parse records runs scratch -- "$@"
report="$build/apps/kt42r-report"
floor="$build/bench/kt42r-bench-certificate-floor"
biglog="$build/bench/kt42r-bench-biglog"
bench_need "$report" "$floor" "$biglog"

work="$scratch/erasers$records"
if [[ ! -d "$work/DATABASE" ]]; then
  rm -rf "$work"
  "$biglog" --workdir "$work" --records "$records" --kind eraser --id CERT01 >/dev/null
fi
results="$scratch/results.txt"
: >"$results"
pages=0
for ((i = 0; i < runs; ++i)); do
  bench_timed "$results" report "$scratch/cert.pdf" "$report" --workdir "$work" --machine CERT01 --from 2000-01-01 \
    --to 2099-12-31 --format certificate --output "$scratch/cert.pdf"
  pages=$(pdfinfo "$scratch/cert.pdf" | awk '/^Pages:/ {print $2}')
  bench_timed "$results" floor "$scratch/floor.pdf" "$floor" "$pages" "$scratch/floor.pdf"
done
python3 - "$results" "$pages" "$records" <<'PY'
import sys
from bench_common import median, spread, timed_rows
rows = timed_rows(sys.argv[1])
pages, records = int(sys.argv[2]), int(sys.argv[3])
def col(what, i):
    return [r[i] for r in rows if r[0] == (what,)]
print(f"{records} records, {pages} pages, {len(col('report', 1))} runs")
print("| program | s | CPU s | pages/s | peak RSS MB | bytes |")
print("|---|---|---|---|---|---|")
for what in ("report", "floor"):
    e = col(what, 1)
    print(f"| {what} | {spread(e)} | {median(col(what, 2)):.2f} | {pages / median(e):.0f} | "
          f"{median(col(what, 3)) / 1024:.0f} | {col(what, 4)[-1]} |")
ratio = median(col("report", 1)) / median(col("floor", 1))
print(f"ratio report / floor (elapsed): {ratio:.1f}")
PY
