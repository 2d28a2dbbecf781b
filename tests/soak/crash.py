#!/usr/bin/env python3
"""Crash safety: the headless monitor killed with SIGKILL at random moments
while it identifies machines, stores them in the database and fetches
their log records, then started again, many times.

usage: crash.py KT42R_BINARY [--kills N] [--seed S]

After every kill each file must be readable: the database whole with its
header, every log data file with its header and its whole records numbered
0, 1, 2 ... (a partial record at the end is allowed: readers ignore it and
the next append cuts it off; it is counted). After the last kill one run
without a kill must complete every log: each record exactly once, in order.
Each start finds more records on the machines than the one before.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import monitor_files as mf  # noqa: E402

# id: (--simulate text without its log, records at the first start); each restart the
# machines hold GROWTH more records (as after runs while the monitor was
# down), so that every start has records to fetch when the kill comes.
MACHINES = {
    "CR01": ("duplicator,id=CR01,ports=32,faults=0.02,seed=1", 300),
    "CR02": ("eraser,id=CR02,ports=16,faults=0.05,seed=2", 200),
    "CR03": ("duplicator,id=CR03,ports=8,infoblock=yes", 100),
}
GROWTH = 40


def machines_at(start):
    return [f"{sim},log={records + GROWTH * start}" for sim, records in MACHINES.values()]


def records_at(start, mid):
    return MACHINES[mid][1] + GROWTH * start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--kills", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    rng = random.Random(a.seed)
    sandbox = tempfile.mkdtemp(prefix="kt42r-crash-")
    work = os.path.join(sandbox, "work")
    home, tmp = os.path.join(sandbox, "home"), os.path.join(sandbox, "tmp")
    os.makedirs(home)
    os.makedirs(tmp)
    env = mf.sandbox_env(home, tmp)
    failures = []
    partial_tails = 0
    stored_at_kill = []

    def check(cond, message):
        if not cond:
            print("FAILED: " + message, flush=True)
            failures.append(message)

    def check_files(when):
        nonlocal partial_tails
        db = os.path.join(work, "DATABASE", mf.DB_NAME)
        try:
            if os.path.exists(db):
                mf.database_ids(work)
            total = 0
            for mid in MACHINES:
                if os.path.exists(os.path.join(work, "DATABASE", mid + ".KT42R.LOGDATA")):
                    numbers, tail, _ = mf.logdata(work, mid)
                    partial_tails += tail != 0
                    total += len(numbers)
                    check(numbers == list(range(len(numbers))),
                          f"{when}: {mid} records in order, each once")
            return total
        except mf.Unreadable as e:
            check(False, f"{when}: unreadable file: {e}")
            return 0

    try:
        for k in range(a.kills):
            p = subprocess.Popen(mf.monitor_args(binary, work, machines_at(k), 3600), env=env, cwd=sandbox,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            time.sleep(rng.uniform(1.0, 6.0))
            check(p.poll() is None, f"kill {k + 1}: the monitor was still running")
            mf.kill(p)
            err = p.stderr.read()
            check(mf.sanitizer_report(err) is None, f"kill {k + 1}: no sanitizer report")
            check("another monitor" not in err, f"kill {k + 1}: the monitor started")
            stored_at_kill.append(check_files(f"after kill {k + 1}"))

        expected = sum(records_at(a.kills, mid) for mid in MACHINES)
        seconds = 30 + (expected - (stored_at_kill[-1] if stored_at_kill else 0)) // 20
        p = subprocess.run(mf.monitor_args(binary, work, machines_at(a.kills), seconds), env=env, cwd=sandbox,
                           capture_output=True, text=True, timeout=seconds + 120)
        check(p.returncode == 0 and mf.sanitizer_report(p.stderr) is None,
              f"the last run ended cleanly ({p.returncode})")
        for mid in MACHINES:
            count = records_at(a.kills, mid)
            numbers, tail, _ = mf.logdata(work, mid)
            check(numbers == list(range(count)) and tail == 0,
                  f"{mid}: records 0..{count - 1} each once and in order after the catch-up "
                  f"(file holds {len(numbers)})")
        check(sorted(mf.database_ids(work)) == sorted(MACHINES), "the database holds every machine")
        check(mf.stray_files(sandbox, work) == [],
              f"nothing written outside the working folder's own files {mf.stray_files(sandbox, work)}")
        grew = sum(1 for i in range(1, len(stored_at_kill)) if stored_at_kill[i] > stored_at_kill[i - 1])
        print(f"crash: {a.kills} kills survived, records stored at each kill {stored_at_kill}, "
              f"{grew} restarts that stored more, {partial_tails} partial records found after a kill, "
              f"{expected} records complete after the catch-up")
    finally:
        shutil.rmtree(sandbox, ignore_errors=True)
    print(f"crash: {0 if failures else 1} passed, {1 if failures else 0} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
