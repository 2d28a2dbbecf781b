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
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
records=10000
window=0
runs=3
scratch="${TMPDIR:-/tmp}/kt42r-bench-catchup"
bench_parse window! records runs scratch -- "$@"
monitor="$build/apps/kt42r"
bench_need "$monitor"

python3 - "$monitor" "$scratch" "$records" "$runs" "$window" "${bench_rest[@]}" <<'PY'
import os, shutil, subprocess, sys, time
from bench_common import median, spread, stop, xvfb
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
    display, env = xvfb(f":{60 + run}") if window else (None, dict(os.environ))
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
        stop(proc)
        stop(display)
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
print(f"median {spread(rates, '{:.1f}')} records/s, "
      f"{median(rates) / limit:.0%} of the link's limit of {limit:.1f} records/s")
PY
