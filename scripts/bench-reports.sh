#!/usr/bin/env bash
# The big-log report benchmark: kt42r-report writes each format for the
# whole range of a log of N records; the floor (kt42r-bench-floor) reads the
# same log data file and writes as many bytes with buffered writes. Each
# run measures both, one after the other, so they share the machine's load;
# the table gives medians, the spread (min-max) and the ratios. For PDF a
# second floor also writes and reads back a temporary text of the size Save
# as PDF writes (the "pdf+temp" row), for what that file alone costs.
#
#   scripts/bench-reports.sh [--records N] [--runs R] [--formats "text csv xml pdf json"]
#                            [--report PATH] [--scratch DIR]
# --report measures another kt42r-report (an older build) against the floor.
# Builds nothing: uses ${KT42R_BUILD_DIR:-build}. Needs /usr/bin/time, python3.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
records=1000000
runs=5
formats="text csv xml pdf json"
scratch="${TMPDIR:-/tmp}/kt42r-bench-reports"
report=""
bench_parse records runs formats report scratch -- "$@"
report="${report:-$build/apps/kt42r-report}"
floor="$build/bench/kt42r-bench-floor"
biglog="$build/bench/kt42r-bench-biglog"
bench_need "$report" "$floor" "$biglog"

work="$scratch/log$records"
logdata="$work/DATABASE/BIGLOG01.KT42R.LOGDATA"
if [[ ! -f "$logdata" || $(stat -c %s "$logdata") -ne $((512 + 256 * records)) ]]; then
  rm -rf "$work"
  "$biglog" --workdir "$work" --records "$records" >/dev/null
fi
out="$scratch/out"
mkdir -p "$out"
results="$scratch/results.txt"
: >"$results"

# The temporary text's size: the text lines the PDF carries, CR LF included.
temp_bytes() {
  python3 - "$1" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
total = 0
for m in re.finditer(rb"T\* \((.*?)\) Tj\n", data, re.S):
    total += len(re.sub(rb"\\([\\()])", rb"\1", m.group(1)))
print(total)
PY
}

pdf_temp=""
for ((r = 1; r <= runs; r++)); do
  for fmt in $formats; do
    bench_timed "$results" "report $fmt" "$out/report.$fmt" "$report" --workdir "$work" --machine BIGLOG01 \
      --from 2024-01-01 --to 2027-12-31 --format "$fmt" --output "$out/report.$fmt" \
      --now "2025-01-01 12:00:00"
    bytes=$(stat -c %s "$out/report.$fmt")
    report_time="$(tail -1 "$results")"
    bench_timed "$results" "floor $fmt" "$out/floor.$fmt" "$floor" "$logdata" "$out/floor.$fmt" "$bytes"
    if [[ $fmt == pdf ]]; then
      [[ -n $pdf_temp ]] || pdf_temp=$(temp_bytes "$out/report.pdf")
      echo "report pdf+temp ${report_time#report pdf }" >>"$results"
      bench_timed "$results" "floor pdf+temp" "$out/floor.$fmt" "$floor" "$logdata" "$out/floor.$fmt" "$bytes" \
        "$out/floor.temp" "$pdf_temp"
    fi
    rm -f "$out/report.$fmt" "$out/floor.$fmt"
  done
done
[[ -z $pdf_temp ]] || echo "Save as PDF's temporary text: $pdf_temp bytes"

python3 - "$results" "$records" "$runs" <<'PY'
import sys
from bench_common import median, spread, timed_rows
rows = timed_rows(sys.argv[1])
print(f"{sys.argv[2]} records, {sys.argv[3]} runs each; medians, spread (min-max) in brackets")
print()
print("| format | output bytes | kt42r-report s | floor s | ratio (elapsed) | ratio (CPU) | peak RSS report / floor MB |")
print("|---|---|---|---|---|---|---|")
formats = []
for r in rows:
    if r[0][1] not in formats:
        formats.append(r[0][1])
def pick(what, fmt, i):
    return [r[i] for r in rows if r[0] == (what, fmt)]
for fmt in formats:
    re, fe = pick("report", fmt, 1), pick("floor", fmt, 1)
    ratios = [a / b for a, b in zip(re, fe)]
    print(f"| {fmt} | {pick('report', fmt, 4)[0]} | {spread(re)} | {spread(fe)} | "
          f"{median(re) / median(fe):.2f} [{min(ratios):.2f}-{max(ratios):.2f}] | "
          f"{median(pick('report', fmt, 2)) / median(pick('floor', fmt, 2)):.2f} | "
          f"{max(pick('report', fmt, 3)) / 1024:.0f} / {max(pick('floor', fmt, 3)) / 1024:.0f} |")
PY
