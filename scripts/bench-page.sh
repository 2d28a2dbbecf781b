#!/usr/bin/env bash
# The machine page with a big log.
# 1. bench_page and bench_page_ui (Google Benchmark; the widgets under
#    Xvfb): opening the page model and the page against the old way of
#    formatting every line into a text box, and scrolling the open list.
# 2. The desktop program itself on its own Xvfb display: a virtual machine
#    whose log of N records is already in the working folder is plugged in
#    (kt42r-sim, its own process); the monitor's own CPU time from the plug
#    until it is quiet again, less its idle rate, is the cost of attaching
#    the machine and opening its page. The same with an empty log, side by
#    side, shows what the log adds.
#
#   scripts/bench-page.sh [--records N] [--runs R] [--skip-gbench] [--scratch DIR]
# Uses ${KT42R_BUILD_DIR:-build}; needs Xvfb and python3.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
build="$(cd "$build" && pwd)"
records=1000000
runs=3
skip_gbench=0
scratch="${TMPDIR:-/tmp}/kt42r-bench-page"
bench_parse records runs skip-gbench! scratch -- "$@"
bench_need "$build/apps/kt42r" "$build/apps/kt42r-sim" "$build/bench/kt42r-bench-biglog"
mkdir -p "$scratch"
export KT42R_BENCH_RECORDS="$records" KT42R_BENCH_WORKDIR="$scratch/gbench"
if ((!skip_gbench)); then
  "$build/bench/bench_page"
  xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bench/bench_page_ui"
fi

python3 - "$build" "$scratch" "$records" "$runs" <<'PY'
import os, shutil, subprocess, sys, time
from bench_common import run_seconds, spread, stop, xvfb
build, scratch, records, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

def open_cost(log, run):
    base = os.path.join(scratch, f"e2e-{log}-{run}")
    shutil.rmtree(base, ignore_errors=True)
    bus, work = os.path.join(base, "bus"), os.path.join(base, "work")
    os.makedirs(bus)
    # The log is in the folder already: the page reads it, nothing is fetched.
    subprocess.run([os.path.join(build, "bench", "kt42r-bench-biglog"), "--workdir", work,
                    "--records", str(log), "--id", "BIGLOG01", "--ports", "16"],
                   check=True, stdout=subprocess.DEVNULL)
    display, env = xvfb(f":{70 + run}")
    sim = mon = None
    try:
        mon = subprocess.Popen([os.path.join(build, "apps", "kt42r"), "--workdir", work,
                                "--virtual-dir", bus], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(6)  # start-up sequence done, no machine yet
        t0, c0 = time.monotonic(), run_seconds(mon.pid)
        time.sleep(3)
        idle = (run_seconds(mon.pid) - c0) / (time.monotonic() - t0)
        sim = subprocess.Popen([os.path.join(build, "apps", "kt42r-sim"), "--socket-dir", bus,
                                f"duplicator,id=BIGLOG01,ports=16,log={log}"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t1, c1 = time.monotonic(), run_seconds(mon.pid)
        # Quiet again: two seconds at the idle rate (plus a little).
        samples = [(t1, c1)]
        while time.monotonic() - t1 < 60:
            time.sleep(0.1)
            samples.append((time.monotonic(), run_seconds(mon.pid)))
            if len(samples) > 25:
                (ta, ca), (tb, cb) = samples[-21], samples[-1]
                if tb - t1 > 3 and (cb - ca) / (tb - ta) < idle * 1.5 + 0.005:
                    break
        t2, c2 = samples[-21]
        return (c2 - c1) - idle * (t2 - t1), idle
    finally:
        stop(mon, 60)
        stop(sim, 60)
        stop(display, 60)

results = {}
for run in range(runs):
    for log in (0, records):
        cost, idle = open_cost(log, run)
        results.setdefault(log, []).append(cost)
        print(f"run {run + 1}: log of {log} records: plug-in to page shown {cost:.3f} s of the "
              f"monitor's CPU (idle rate {idle:.2%} taken off)")
for log, costs in results.items():
    print(f"log of {log} records: median {spread(costs, '{:.3f}')} s")
PY
