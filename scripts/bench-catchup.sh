#!/usr/bin/env bash
# Log catch-up: a virtual machine that holds N log records and answers as
# full-speed USB does (1 ms per 65-byte report, no further delay) is
# plugged into the headless monitor; the log data file is watched as it
# grows. Records stored per second are taken between 5% and 95% of the
# log, and set against the link's limit: one record needs a one-report
# request and a five-report reply, 6 ms, so 166.7 records per second.
#
#   scripts/bench-catchup.sh [--window] [--records N] [--runs R] [--scratch DIR]
#                            [-- MONITOR OPTIONS]
# --window runs the desktop program on its own Xvfb display instead of
# --headless; "-- --ticks-only" measures the links stepped on their ticks
# alone. Uses ${KT42R_BUILD_DIR:-build}/apps/kt42r; needs python3.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KT42R_BUILD_DIR:-$root/build}"
records=10000
window=0
runs=3
scratch="${TMPDIR:-/tmp}/kt42r-bench-catchup"
while (($#)); do
  case "$1" in
    --window) window=1; shift ;;
    --records) records="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --scratch) scratch="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--window] [--records N] [--runs R] [--scratch DIR] [-- MONITOR OPTIONS]" >&2; exit 2 ;;
  esac
done
monitor="$build/apps/kt42r"
[[ -x "$monitor" ]] || { echo "missing $monitor: build first" >&2; exit 1; }

python3 - "$monitor" "$scratch" "$records" "$runs" "$window" "$@" <<'PY'
import os, shutil, signal, statistics, subprocess, sys, time
monitor, scratch, records, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
window = sys.argv[5] == "1"
extra = sys.argv[6:]
limit = 1000.0 / 6.0
rates = []
for run in range(runs):
    work = os.path.join(scratch, f"run{run}")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    machine = f"duplicator,id=CATCH01,ports=16,log={records},delay=0,wire=1"
    path = os.path.join(work, "DATABASE", "CATCH01.KT42R.LOGDATA")
    env, xvfb = dict(os.environ), None
    if window:
        env["DISPLAY"] = f":{60 + run}"
        env.pop("QT_QPA_PLATFORM", None)
        xvfb = subprocess.Popen(["Xvfb", env["DISPLAY"], "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
    args = [monitor] + ([] if window else ["--headless"])
    proc = subprocess.Popen(args + ["--workdir", work, "--simulate", machine] + extra, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    samples = []  # (seconds, records stored)
    start = time.monotonic()
    deadline = start + 10 + records / 20.0
    try:
        while time.monotonic() < deadline:
            try:
                n = max(0, (os.path.getsize(path) - 512) // 256)
            except OSError:
                n = 0
            samples.append((time.monotonic() - start, n))
            if n >= records:
                break
            time.sleep(0.01)
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
        if xvfb:
            xvfb.send_signal(signal.SIGTERM)
            xvfb.wait(timeout=30)
    lo, hi = records * 0.05, records * 0.95
    t_lo = next((t for t, n in samples if n >= lo), None)
    t_hi = next((t for t, n in samples if n >= hi), None)
    if t_lo is None or t_hi is None:
        print(f"run {run + 1}: only {samples[-1][1]} of {records} records stored")
        sys.exit(1)
    rate = (hi - lo) / (t_hi - t_lo)
    rates.append(rate)
    print(f"run {run + 1}: {rate:.1f} records/s = {rate / limit:.0%} of the limit "
          f"({records} records stored after {samples[-1][0]:.1f} s)")
med = statistics.median(rates)
print(f"median {med:.1f} records/s [{min(rates):.1f}-{max(rates):.1f}], "
      f"{med / limit:.0%} of the link's limit of {limit:.1f} records/s")
PY
