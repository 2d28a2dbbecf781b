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
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KT42R_BUILD_DIR:-$root/build}"
records=1000000
runs=5
formats="text csv xml pdf json"
scratch="${TMPDIR:-/tmp}/kt42r-bench-reports"
report=""
while (($#)); do
  case "$1" in
    --records) records="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --formats) formats="$2"; shift 2 ;;
    --scratch) scratch="$2"; shift 2 ;;
    --report) report="$2"; shift 2 ;;
    *) echo "usage: $0 [--records N] [--runs R] [--formats LIST] [--report PATH] [--scratch DIR]" >&2; exit 2 ;;
  esac
done
report="${report:-$build/apps/kt42r-report}"
floor="$build/bench/kt42r-bench-floor"
biglog="$build/bench/kt42r-bench-biglog"
for p in "$report" "$floor" "$biglog"; do
  [[ -x "$p" ]] || { echo "missing $p: build first" >&2; exit 1; }
done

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

# One timed run: "<what> <format> <elapsed s> <user s> <sys s> <max RSS KB> <bytes>"
timed() {
  local what="$1" fmt="$2" file="$3"; shift 3
  rm -f "$file"
  /usr/bin/time -o "$scratch/time.$what" -f "%e %U %S %M" "$@" >/dev/null
  echo "$what $fmt $(tail -1 "$scratch/time.$what") $(stat -c %s "$file")" >>"$results"
}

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
    timed report "$fmt" "$out/report.$fmt" "$report" --workdir "$work" --machine BIGLOG01 \
      --from 2024-01-01 --to 2027-12-31 --format "$fmt" --output "$out/report.$fmt" \
      --now "2025-01-01 12:00:00"
    bytes=$(stat -c %s "$out/report.$fmt")
    timed floor "$fmt" "$out/floor.$fmt" "$floor" "$logdata" "$out/floor.$fmt" "$bytes"
    if [[ $fmt == pdf ]]; then
      [[ -n $pdf_temp ]] || pdf_temp=$(temp_bytes "$out/report.pdf")
      echo "report pdf+temp $(tail -1 "$scratch/time.report") $bytes" >>"$results"
      timed floor pdf+temp "$out/floor.$fmt" "$floor" "$logdata" "$out/floor.$fmt" "$bytes" \
        "$out/floor.temp" "$pdf_temp"
    fi
    rm -f "$out/report.$fmt" "$out/floor.$fmt"
  done
done
[[ -z $pdf_temp ]] || echo "Save as PDF's temporary text: $pdf_temp bytes"

python3 - "$results" "$records" "$runs" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
print(f"{sys.argv[2]} records, {sys.argv[3]} runs each; medians, spread (min-max) in brackets")
print()
print("| format | output bytes | kt42r-report s | floor s | ratio (elapsed) | ratio (CPU) | peak RSS report / floor MB |")
print("|---|---|---|---|---|---|---|")
formats = []
for r in rows:
    if r[1] not in formats:
        formats.append(r[1])
def pick(what, fmt, i):
    return [float(r[i]) for r in rows if r[0] == what and r[1] == fmt]
for fmt in formats:
    re, fe = pick("report", fmt, 2), pick("floor", fmt, 2)
    rc = [u + s for u, s in zip(pick("report", fmt, 3), pick("report", fmt, 4))]
    fc = [u + s for u, s in zip(pick("floor", fmt, 3), pick("floor", fmt, 4))]
    ratios = [a / b for a, b in zip(re, fe)]
    rm, fm = pick("report", fmt, 5), pick("floor", fmt, 5)
    size = int(pick("report", fmt, 6)[0])
    med = statistics.median
    print(f"| {fmt} | {size} | {med(re):.2f} [{min(re):.2f}-{max(re):.2f}] | "
          f"{med(fe):.2f} [{min(fe):.2f}-{max(fe):.2f}] | "
          f"{med(re)/med(fe):.2f} [{min(ratios):.2f}-{max(ratios):.2f}] | "
          f"{med(rc)/med(fc):.2f} | {max(rm)/1024:.0f} / {max(fm)/1024:.0f} |")
PY
