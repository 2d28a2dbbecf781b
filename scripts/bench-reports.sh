#!/usr/bin/env bash
# The big-log report benchmark: kt42r-report writes each format for the
# whole range of a log of N records; the floor (kt42r-bench-floor) reads the
# same log data file and writes as many bytes with buffered writes. Each
# run measures both, one after the other, so they share the machine's load;
# the table gives medians, the spread (min-max) and the ratios. A second,
# plainer floor is the shell's own: `cat` of the log data file to /dev/null,
# then `head -c BYTES /dev/zero` into a file, in the same run. For PDF a
# second floor also writes and reads back a temporary text of the size Save
# as PDF writes (the "pdf+temp" row), for what that file alone costs.
#
#   scripts/bench-reports.sh [--records N] [--runs R] [--formats "text csv xml pdf json"]
#                            [--report PATH] [--old PATH] [--scratch DIR]
# --report measures another kt42r-report (an older build) against the floor;
# --old measures an older build as well, in turn with this one in every run,
# and adds its columns to the table.
# Builds nothing: uses ${KT42R_BUILD_DIR:-build}. Needs /usr/bin/time, python3.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
records=1000000
runs=5
formats="text csv xml pdf json"
scratch="${TMPDIR:-/tmp}/kt42r-bench-reports"
report=""
old=""
bench_parse records runs formats report old scratch -- "$@"
report="${report:-$build/apps/kt42r-report}"
floor="$build/bench/kt42r-bench-floor"
biglog="$build/bench/kt42r-bench-biglog"
bench_need "$report" "$floor" "$biglog" ${old:+"$old"}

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
    if [[ -n $old ]]; then
      bench_timed "$results" "old $fmt" "$out/old.$fmt" "$old" --workdir "$work" --machine BIGLOG01 \
        --from 2024-01-01 --to 2027-12-31 --format "$fmt" --output "$out/old.$fmt" \
        --now "2025-01-01 12:00:00"
      cmp -s "$out/report.$fmt" "$out/old.$fmt" || [[ $fmt == pdf ]] || echo "$fmt: the builds differ" >&2
      rm -f "$out/old.$fmt"
    fi
    report_time="$(grep '^report ' "$results" | tail -1)"
    bench_timed "$results" "floor $fmt" "$out/floor.$fmt" "$floor" "$logdata" "$out/floor.$fmt" "$bytes"
    bench_timed "$results" "plain $fmt" "$out/floor.$fmt" sh -c 'cat "$1" >/dev/null && head -c "$2" /dev/zero >"$3"' \
      plain "$logdata" "$bytes" "$out/floor.$fmt"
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
olds = any(r[0][0] == "old" for r in rows)
old_head = " old build s | old / plain | peak RSS old MB |" if olds else ""
print("| format | output bytes | kt42r-report s | floor s | ratio (elapsed) | ratio (CPU) | plain floor s | "
      "ratio to plain | peak RSS report / floor MB |" + old_head)
print("|---|---|---|---|---|---|---|---|---|" + ("---|---|---|" if olds else ""))
formats = []
for r in rows:
    if r[0][0] == "report" and r[0][1] not in formats:
        formats.append(r[0][1])
def pick(what, fmt, i):
    return [r[i] for r in rows if r[0] == (what, fmt)]
def ratio(re, fe):
    if not fe:
        return "-"
    ratios = [a / b for a, b in zip(re, fe)]
    return f"{median(re) / median(fe):.2f} [{min(ratios):.2f}-{max(ratios):.2f}]"
for fmt in formats:
    re, fe, pe = pick("report", fmt, 1), pick("floor", fmt, 1), pick("plain", fmt, 1)
    print(f"| {fmt} | {pick('report', fmt, 4)[0]} | {spread(re)} | {spread(fe)} | {ratio(re, fe)} | "
          f"{median(pick('report', fmt, 2)) / median(pick('floor', fmt, 2)):.2f} | "
          f"{spread(pe) if pe else '-'} | {ratio(re, pe)} | "
          f"{max(pick('report', fmt, 3)) / 1024:.0f} / {max(pick('floor', fmt, 3)) / 1024:.0f} |", end="")
    oe = pick("old", fmt, 1)
    if olds:
        print(f" {spread(oe) if oe else '-'} | {ratio(oe, pe) if oe else '-'} | "
              f"{max(pick('old', fmt, 3)) / 1024 if oe else 0:.0f} |", end="")
    print()
PY
