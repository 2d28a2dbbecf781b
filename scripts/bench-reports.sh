#!/usr/bin/env bash
# The big-log report benchmark: kt42r-report writes each format for the
# whole range of a log of N records, against two floors that look at no
# record. The plain floor is the shell's own: `cat` of the log data file to
# /dev/null, then `head -c BYTES /dev/zero` into a file. The second floor,
# kt42r-bench-floor, reads the same log data file whole with fread and
# writes as many bytes with buffered writes. For PDF a third floor also
# writes and reads back a temporary text of the size Save as PDF writes
# (the "pdf+temp" row), for what that file alone costs.
#
# Every timed run starts alike: the outputs of earlier runs are removed and
# all dirty pages are written back (`sync`) before the clock starts, so no
# run pays for the writeback of another's file. No run syncs its own output:
# report and floors alike are timed up to their writes reaching the page
# cache. In each round the kinds (report, old build, floors) take turns in
# an order that moves by one every round, so none always follows another.
# One untimed run of each program first fills the page cache with the log
# and the programs and gives the output's size.
#
#   scripts/bench-reports.sh [--records N] [--runs R] [--formats "text csv xml pdf json"]
#                            [--report PATH] [--old PATH] [--scratch DIR] [--settle S]
# --report measures another kt42r-report (an older build) against the floors;
# --old measures an older build as well, in turn with this one in every
# round, adds its columns to the table and says on standard error when the
# two builds' files differ. --settle: seconds of rest after each sync
# (default 1), for the file system's own work on the removed files.
# Builds nothing: uses ${KT42R_BUILD_DIR:-build}. Needs /usr/bin/time, python3.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
records=1000000
runs=5
formats="text csv xml pdf json"
scratch="${TMPDIR:-/tmp}/kt42r-bench-reports"
report=""
old=""
settle=1
bench_parse records runs formats report old scratch settle -- "$@"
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
rm -rf "$out"
mkdir -p "$out"
results="$scratch/results.txt"
dirty="$scratch/dirty.txt"
: >"$results"
: >"$dirty"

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

# The command of a report of the whole range by the build at $1 into $2, in $cmd.
report_command() {
  cmd=("$1" --workdir "$work" --machine BIGLOG01 --from 2024-01-01 --to 2027-12-31 --format "$fmt"
    --output "$2" --now "2025-01-01 12:00:00")
}

# Dirty and under-writeback page cache, in KB.
dirty_kb() {
  awk '/^(Dirty|Writeback):/ { kb += $2 } END { print kb }' /proc/meminfo
}

# Runs KIND of format $fmt timed, from a clean start (see the top).
timed_kind() {
  local kind="$1" file="$out/$1.$fmt"
  rm -f "$out"/*
  sync
  sleep "$settle"
  echo "$(dirty_kb)" >>"$dirty"
  case $kind in
  report | old)
    local program="$report"
    [[ $kind == report ]] || program="$old"
    report_command "$program" "$file"
    bench_timed "$results" "$kind $fmt" "$file" "${cmd[@]}"
    [[ $kind != report || $fmt != pdf ]] || echo "report pdf+temp $(tail -1 "$results" | cut -d' ' -f3-)" >>"$results"
    ;;
  floor) bench_timed "$results" "floor $fmt" "$file" "$floor" "$logdata" "$file" "${bytes[$fmt]}" ;;
  temp)
    bench_timed "$results" "floor pdf+temp" "$file" "$floor" "$logdata" "$file" "${bytes[$fmt]}" \
      "$out/floor.temp" "$pdf_temp"
    ;;
  plain)
    bench_timed "$results" "plain $fmt" "$file" sh -c 'cat "$1" >/dev/null && head -c "$2" /dev/zero >"$3"' \
      plain "$logdata" "${bytes[$fmt]}" "$file"
    ;;
  esac
}

# The untimed first runs: the page cache warm, the sizes known, the builds compared.
declare -A bytes
pdf_temp=""
for fmt in $formats; do
  report_command "$report" "$out/report.$fmt"
  "${cmd[@]}" >/dev/null
  bytes[$fmt]=$(stat -c %s "$out/report.$fmt")
  [[ $fmt != pdf ]] || pdf_temp=$(temp_bytes "$out/report.pdf")
  if [[ -n $old ]]; then
    report_command "$old" "$out/old.$fmt"
    "${cmd[@]}" >/dev/null
    cmp -s "$out/report.$fmt" "$out/old.$fmt" || [[ $fmt == pdf ]] || echo "$fmt: the builds differ" >&2
  fi
  "$floor" "$logdata" "$out/floor.$fmt" "${bytes[$fmt]}"
  rm -f "$out"/*
done
[[ -z $pdf_temp ]] || echo "Save as PDF's temporary text: $pdf_temp bytes"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 0; r < runs; r++)); do
  for fmt in $formats; do
    kinds=(report ${old:+old} plain floor)
    [[ $fmt != pdf ]] || kinds+=(temp)
    n=${#kinds[@]}
    for ((k = 0; k < n; k++)); do
      timed_kind "${kinds[(k + r) % n]}"
    done
  done
done
rm -f "$out"/*
echo "load average (1, 5, 15 min) before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "dirty + writeback at the start of the timed runs: $(sort -n "$dirty" | awk '{ v[NR] = $1 } END { print "median " v[int((NR + 1) / 2)] " KB, max " v[NR] " KB" }')"
python3 - "$results" "$records" "$runs" <<'PY'
import sys
from bench_common import median, spread, timed_rows
rows = timed_rows(sys.argv[1])
print(f"{sys.argv[2]} records, {sys.argv[3]} rounds; medians, spread (min-max) in brackets; "
      "CPU: medians of user + system")
print()
olds = any(r[0][0] == "old" for r in rows)
old_head = " old build s | old / plain | old CPU s | peak RSS old MB |" if olds else ""
print("| format | output bytes | kt42r-report s | plain floor s | ratio to plain | floor s | ratio to floor | "
      "CPU s report / plain / floor | peak RSS report / floor MB |" + old_head)
print("|---|---|---|---|---|---|---|---|---|" + ("---|---|---|---|" if olds else ""))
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
def secs(values):
    return spread(values, "{:.3f}")
def cpu(what, fmt):
    c = pick(what, fmt, 2)
    return f"{median(c):.2f}" if c else "-"
for fmt in formats:
    re, pe, fe = pick("report", fmt, 1), pick("plain", fmt, 1), pick("floor", fmt, 1)
    print(f"| {fmt} | {pick('report', fmt, 4)[0]} | {secs(re)} | {secs(pe) if pe else '-'} | {ratio(re, pe)} | "
          f"{secs(fe)} | {ratio(re, fe)} | {cpu('report', fmt)} / {cpu('plain', fmt)} / {cpu('floor', fmt)} | "
          f"{max(pick('report', fmt, 3)) / 1024:.0f} / {max(pick('floor', fmt, 3)) / 1024:.0f} |", end="")
    oe = pick("old", fmt, 1)
    if olds:
        print(f" {secs(oe) if oe else '-'} | {ratio(oe, pe) if oe else '-'} | {cpu('old', fmt)} | "
              f"{max(pick('old', fmt, 3)) / 1024 if oe else 0:.0f} |", end="")
    print()
PY
