#!/usr/bin/env python3
"""End to end: three monitors, ten virtual machines each, send their records
to one PostgreSQL server (started here) at once, while the server is stopped
hard and started again and one monitor is killed with SIGKILL mid-send and
started again. At the end the central records equal the union of the
stations' log data files, and a report from the central store is the same
bytes as the one from a station's own files, in every format.

usage: central_e2e.py [--monitors N] [--log RECORDS] KT42R KT42R_CENTRAL KT42R_REPORT PG_SERVER_SCRIPT
                      [LAUNCHER...]

LAUNCHER runs the three programs when they are not native here (wine for a
Windows build on Linux); the server is this machine's own. Windows allows
one monitor per session: there --monitors 1, and that one is the monitor
killed and started again; under wine the machines' logs are shorter
(--log), as the monitor fetches more slowly there.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import central_e2e_lib  # noqa: E402
from central_e2e_lib import central_records, check, local_records  # noqa: E402

ARGS = sys.argv[1:]
MONITORS = 3
LOG = 600
while ARGS[:1] in (["--monitors"], ["--log"]):
    if ARGS[0] == "--monitors":
        MONITORS = int(ARGS[1])
    else:
        LOG = int(ARGS[1])
    ARGS = ARGS[2:]
KT42R, CENTRAL, REPORT, PG = ARGS[:4]
LAUNCHER = ARGS[4:]
KILLED = min(1, MONITORS - 1)  # station 2, or the only one
MACHINES = 10
# Paced like a machine on full-speed USB, so that records still flow when
# the server and a monitor are stopped.
PACE = "delay=30,wire=1"


def pg(command, folder):
    return central_e2e_lib.pg(PG, command, folder)


def wait_until(pred, seconds=60):
    end = time.time() + seconds
    while not pred():
        if time.time() > end:
            sys.exit("FAILED: timed out")
        time.sleep(0.2)


def finished(p, work, seconds):
    """The monitor's exit code; on a hang its standard error so far, then stop."""
    try:
        return p.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        p.kill()
        err = open(work + ".err", errors="replace").read()
        sys.exit(f"FAILED: {work}: the monitor did not end within {seconds} s\n{err[-2000:]}")


def machines(n):
    out = []
    for k in range(MACHINES):
        if k % 2:
            out += ["--simulate", f"eraser,id=S{n}E{k},ports=4,log={LOG},{PACE}"]
        else:
            out += ["--simulate", f"duplicator,id=S{n}D{k},ports=4,log={LOG},{PACE}"]
    return out


def monitor(work, n, url, seconds, with_machines=True):
    args = LAUNCHER + [KT42R, "--headless", "--workdir", work, "--run-for", str(seconds),
            "--central", url, "--station", f"station {n}"]
    if with_machines:
        args += machines(n)
    err = open(os.path.join(work + ".err"), "a")
    return subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=err)


def usage_errors():
    """Bad arguments are exit 2 as the usage says, whatever is wrong with them."""
    for args in ([], ["status"], ["status", "not a url"], ["init", "postgresql://[::1"],
                 ["frob", "host=127.0.0.1"], ["status", "postgresql://u:secret@127.0.0.1/kt42r"]):
        p = subprocess.run(LAUNCHER + [CENTRAL] + args, capture_output=True, text=True)
        check(p.returncode == 2, f"kt42r-central {args}: exit 2", f"exit {p.returncode}\n{p.stderr}")


def main():
    usage_errors()
    top = tempfile.mkdtemp(prefix="kt42r_central_e2e_")
    folder = os.path.join(top, "pg")
    try:
        port = pg("start", folder)
        os.environ["PGPASSFILE"] = os.path.join(folder, "pgpass")
        url = f"postgresql://kt42r@127.0.0.1:{port}/kt42r"
        check(subprocess.run(LAUNCHER + [CENTRAL, "init", url]).returncode == 0, "schema made")
        works = [os.path.join(top, f"station{n}") for n in range(1, MONITORS + 1)]

        procs = [monitor(works[i], i + 1, url, 35) for i in range(MONITORS)]
        wait_until(lambda: len(local_records(works)) >= MONITORS * MACHINES * LOG // 20)
        pg("kill", folder)      # pg_ctl stop -m immediate, while records flow
        time.sleep(3)
        pg("restart", folder)
        wait_until(lambda: len(local_records([works[KILLED]])) >= MACHINES * LOG * 3 // 10)
        procs[KILLED].send_signal(signal.SIGKILL)
        procs[KILLED].wait()
        fetched = len(local_records([works[KILLED]]))
        check(fetched < MACHINES * LOG,
              f"station {KILLED + 1} killed while its records flow ({fetched} stored)")
        procs[KILLED] = monitor(works[KILLED], KILLED + 1, url, 40)
        for p, work in zip(procs, works):
            check(finished(p, work, 120) == 0, "monitor closed normally")
        # A start without any machine attached sends what is still waiting.
        procs = [monitor(work, i + 1, url, 15, with_machines=False) for i, work in enumerate(works)]
        for i, p in enumerate(procs):
            check(finished(p, works[i], 60) == 0, f"station {i + 1} caught up")

        err1 = open(works[0] + ".err").read()
        check("Central: unreachable since" in err1, "the outage was reported", err1)
        for work in works:
            last = open(work + ".err").read().strip().splitlines()[-1]
            check(last == "Central: up to date", f"{work}: {last}")

        local = local_records(works)
        central = central_records(folder, port)
        # Under wine the logs need not be fetched whole by the end; whatever
        # the stations hold must be in the central store.
        check(len(local) > MONITORS * MACHINES * LOG * 3 // 10,
              f"{len(local)} of the machines' {MONITORS * MACHINES * LOG} records in the stations' files")
        check(set(central) == set(local), "every record in the central store, none besides")
        check(all(central[k] == local[k] for k in local), "bytes equal")
        p = subprocess.run(LAUNCHER + [CENTRAL, "conflicts", url], capture_output=True, text=True,
                           check=True)
        check(p.stdout == "", "no conflicts")

        for machine in ("S1D0", "S1E1", f"S{MONITORS}D2"):
            work = works[int(machine[1]) - 1]
            for fmt in ("text", "csv", "xml", "pdf"):
                outs = []
                for source in (["--workdir", work], ["--central", url]):
                    out = os.path.join(top, f"{machine}.{fmt}.{len(outs)}")
                    subprocess.run(LAUNCHER + [REPORT, *source, "--machine", machine, "--from", "2000-01-01",
                                    "--to", "2099-12-31", "--format", fmt, "--output", out,
                                    "--now", "2024-05-06 07:08:09"], check=True)
                    outs.append(open(out, "rb").read())
                check(outs[0] == outs[1] and len(outs[0]) > 0,
                      f"{machine} {fmt}: central report equals the station's ({len(outs[0])} bytes)")

        # Last, another station with a machine of the same ID whose records
        # differ: they are kept aside and reported, and the stored ones stand.
        other = os.path.join(top, "other")
        p = subprocess.Popen(LAUNCHER + [KT42R, "--headless", "--workdir", other, "--run-for", "12",
                              "--central", url, "--station", "other",
                              "--simulate", "duplicator,id=S1D0,ports=8,log=20"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        err = p.communicate(timeout=60)[1]
        check(p.returncode == 0, "the other station closed normally", err)
        check("differs from the one station station 1 stored: kept aside" in err,
              "conflicts reported", err)
        p = subprocess.run(LAUNCHER + [CENTRAL, "conflicts", url], capture_output=True, text=True,
                           check=True)
        lines = p.stdout.splitlines()
        check(len(lines) == 20 and all(l.split("\t")[2:4] == ["station 1", "other"] for l in lines),
              "20 conflicts, both stations named", p.stdout)
        check(central_records(folder, port) == central, "the stored records stand")
    finally:
        if os.path.exists(os.path.join(folder, "socket_dir")):
            subprocess.run([PG, "stop", folder], capture_output=True)
        shutil.rmtree(top, ignore_errors=True)


main()
