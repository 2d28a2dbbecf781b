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
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KT42R_BUILD_DIR:-$root/build}"
records=10000
runs=3
scratch="${TMPDIR:-/tmp}/kt42r-bench-certificates"
while (($#)); do
  case "$1" in
    --records) records="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --scratch) scratch="$2"; shift 2 ;;
    *) echo "usage: $0 [--records N] [--runs R] [--scratch DIR]" >&2; exit 2 ;;
  esac
done
report="$build/apps/kt42r-report"
floor="$build/bench/kt42r-bench-certificate-floor"
biglog="$build/bench/kt42r-bench-biglog"
for p in "$report" "$floor" "$biglog"; do
  [[ -x "$p" ]] || { echo "missing $p: build first" >&2; exit 1; }
done

work="$scratch/erasers$records"
if [[ ! -d "$work/DATABASE" ]]; then
  rm -rf "$work"
  "$biglog" --workdir "$work" --records "$records" --kind eraser --id CERT01 >/dev/null
fi
results="$scratch/results.txt"
: >"$results"
timed() {  # timed WHAT FILE COMMAND...: "<what> <elapsed> <user> <sys> <max RSS KB> <bytes>"
  local what="$1" file="$2"; shift 2
  rm -f "$file"
  /usr/bin/time -o "$scratch/time" -f "%e %U %S %M" "$@" >/dev/null
  echo "$what $(tail -1 "$scratch/time") $(stat -c %s "$file")" >>"$results"
}
pages=0
for ((i = 0; i < runs; ++i)); do
  timed report "$scratch/cert.pdf" "$report" --workdir "$work" --machine CERT01 --from 2000-01-01 \
    --to 2099-12-31 --format certificate --output "$scratch/cert.pdf"
  pages=$(pdfinfo "$scratch/cert.pdf" | awk '/^Pages:/ {print $2}')
  timed floor "$scratch/floor.pdf" "$floor" "$pages" "$scratch/floor.pdf"
done
python3 - "$results" "$pages" "$records" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
pages, records = int(sys.argv[2]), int(sys.argv[3])
def col(what, i):
    return [float(r[i]) for r in rows if r[0] == what]
print(f"{records} records, {pages} pages, {len(col('report', 1))} runs")
print("| program | s | CPU s | pages/s | peak RSS MB | bytes |")
print("|---|---|---|---|---|---|")
for what in ("report", "floor"):
    e = col(what, 1)
    cpu = [u + s for u, s in zip(col(what, 2), col(what, 3))]
    rss = statistics.median(col(what, 4)) / 1024
    print(f"| {what} | {statistics.median(e):.2f} [{min(e):.2f}-{max(e):.2f}] | "
          f"{statistics.median(cpu):.2f} | {pages / statistics.median(e):.0f} | {rss:.0f} | "
          f"{int(col(what, 5)[-1])} |")
ratio = statistics.median(col("report", 1)) / statistics.median(col("floor", 1))
print(f"ratio report / floor (elapsed): {ratio:.1f}")
PY
