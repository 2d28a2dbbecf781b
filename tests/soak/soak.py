#!/usr/bin/env python3
"""Soak: the headless monitor with ten virtual machines for a bounded time,
checked afterwards by the files it leaves.

usage: soak.py KT42R_BINARY [--seconds N] [--keep DIR]

Machines: duplicators and erasers with 8 to 64 ports that run jobs by
themselves all the time (one aborts its copy runs and waits for the
acknowledgement); some answer with damaged replies, lose replies or
answer late; two are unplugged and plugged again over and over, each time
with more records in their log (as after runs done while away). Runs are
planned to end by 60 % of the time, leaving the rest to fetch the last
records through the faults.

Checks: every record of every machine is in its log data file exactly once
and in order, and no partial record is left; the database holds every
machine; the program
ended cleanly with no sanitizer report; nothing is written outside the
working folder's own files (HOME and TMPDIR point into the sandbox and must
stay empty); no debug file outside DEBUG_SESSION.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import monitor_files as mf  # noqa: E402

RUN_SECONDS = 13  # one panel run and the gap after it, duplicator or eraser


def plan(seconds):
    runs = max(1, int(seconds * 0.6 / RUN_SECONDS) - 1)
    fixed = [
        # id, kind, ports, log, extra
        ("SK01", "duplicator", 8, 40, ""),
        ("SK02", "duplicator", 16, 10, ",faults=0.05,seed=2"),
        ("SK03", "duplicator", 32, 0, ",losses=0.002,seed=3"),
        ("SK04", "duplicator", 64, 5, ",firmware=v2.36.1,late=0.001,faults=0.02,seed=4"),
        ("SK05", "eraser", 8, 30, ""),
        ("SK06", "eraser", 24, 0, ",faults=0.05,losses=0.001,seed=6"),
        ("SK07", "eraser", 64, 12, ",infoblock=yes,late=0.001,seed=7"),
        ("SK08", "duplicator", 12, 3, ",nickname=Bench 8,abort=11,faults=0.03,seed=8"),
    ]
    sims, expected = [], {}
    for mid, kind, ports, log, extra in fixed:
        sims.append(f"{kind},id={mid},ports={ports},log={log},runs={runs}{extra}")
        expected[mid] = log + runs * ports
    # Two machines that come and go: plugged for 70 % of each cycle; each
    # plug brings ports more records; the last plug stays to the end.
    cycles = max(3, int(seconds // 30))
    cycle = seconds * 0.6 / cycles
    for mid, kind, ports, extra in (("SK09", "duplicator", 12, ",faults=0.03,seed=9"),
                                    ("SK10", "eraser", 8, ",losses=0.002,seed=10")):
        for i in range(cycles + 1):
            log = 6 + i * ports
            sim = f"{kind},id={mid},ports={ports},log={log},plug={i * cycle:.1f}{extra}"
            if i < cycles:
                sim += f",unplug={i * cycle + 0.7 * cycle:.1f}"
            sims.append(sim)
            expected[mid] = log
    return sims, expected, runs, cycles


def run_monitor(binary, sandbox, workdir, sims, seconds):
    home, tmp = os.path.join(sandbox, "home"), os.path.join(sandbox, "tmp")
    os.makedirs(home, exist_ok=True)
    os.makedirs(tmp, exist_ok=True)
    p = subprocess.run(mf.monitor_args(binary, workdir, sims, seconds), capture_output=True,
                       text=True, timeout=seconds + 120, env=mf.sandbox_env(home, tmp),
                       cwd=sandbox)
    return p


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--seconds", type=float, default=600)
    ap.add_argument("--keep", help="leave the sandbox in this folder")
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    sandbox = tempfile.mkdtemp(prefix="kt42r-soak-")
    failures = []

    def check(cond, message):
        print(("ok: " if cond else "FAILED: ") + message, flush=True)
        if not cond:
            failures.append(message)

    try:
        sims, expected, runs, cycles = plan(a.seconds)
        work = os.path.join(sandbox, "work")
        started = time.monotonic()
        p = run_monitor(binary, sandbox, work, sims, a.seconds)
        elapsed = time.monotonic() - started
        check(p.returncode == 0, f"the monitor ran {elapsed:.0f} s and ended with 0 (got {p.returncode})")
        check(mf.sanitizer_report(p.stderr) is None, "no sanitizer report")
        aborts = sum(1 for line in p.stderr.splitlines() if line.startswith("Abort: "))
        attached = p.stdout.count("] attached")
        detached = p.stdout.count("] detached")

        records = 0
        for mid, count in sorted(expected.items()):
            numbers, tail, _ = mf.logdata(work, mid)
            records += len(numbers)
            check(numbers == list(range(count)) and tail == 0,
                  f"{mid}: records 0..{count - 1} each once and in order "
                  f"(file holds {len(numbers)}, first out of turn at "
                  f"{next((i for i, n in enumerate(numbers) if n != i), '-')})")
        ids = mf.database_ids(work)
        check(sorted(ids) == sorted(expected), f"the database holds all {len(expected)} machines")
        check(mf.stray_files(sandbox, work) == [],
              f"nothing written outside the working folder's own files {mf.stray_files(sandbox, work)}")
        check(mf.misplaced_debug_files(sandbox) == [], "no debug file outside DEBUG_SESSION")
        debug = os.listdir(os.path.join(work, "DEBUG_SESSION"))
        check(all(any(f.startswith(mid + "(") for f in debug) for mid in expected),
              "every machine has its debug file in DEBUG_SESSION")
        faults = mf.fault_counts(work)

        print(f"soak: {len(expected)} machines, {a.seconds:.0f} s, {runs} runs per steady machine, "
              f"{cycles} unplug/plug cycles on 2 machines, {attached} attaches, {detached} detaches, "
              f"{records} records checked, {aborts} abort messages answered")
        print("soak: faults the monitor met and survived: "
              + ", ".join(f"{k} {v}" for k, v in faults.items()))
    finally:
        if a.keep:
            shutil.rmtree(a.keep, ignore_errors=True)
            shutil.copytree(sandbox, a.keep)
        shutil.rmtree(sandbox, ignore_errors=True)
    print(f"soak: {0 if failures else 1} passed, {1 if failures else 0} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
