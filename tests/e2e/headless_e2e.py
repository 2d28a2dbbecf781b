#!/usr/bin/env python3
"""End to end: the headless monitor with virtual machines, checked by the
files it leaves behind.

usage: headless_e2e.py KT42R_BINARY [LAUNCHER...]

LAUNCHER runs the binary when it is not native here (wine for a Windows
build on Linux).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

DB_SIZE = 23480
SLOT = 1168


def run(binary, workdir, machines, seconds):
    args = LAUNCHER + [binary, "--headless", "--workdir", workdir, "--run-for", str(seconds)]
    for s in machines:
        args += ["--simulate", s]
    p = subprocess.run(args, capture_output=True, text=True, timeout=seconds + 60)
    if p.returncode != 0:
        sys.exit(f"kt42r exited {p.returncode}\n{p.stderr}")
    return p


def database_ids(workdir):
    data = open(os.path.join(workdir, "DATABASE", "TARNWICK_KT42R.DB7"), "rb").read()
    assert len(data) == DB_SIZE, len(data)
    ids = []
    for i in range(20):
        slot = data[120 + i * SLOT:120 + (i + 1) * SLOT]
        if slot[0] == 1:
            ids.append(slot[13:77].split(b"\0")[0].decode())
    return ids


def record_numbers(workdir, machine_id):
    path = os.path.join(workdir, "DATABASE", machine_id + ".KT42R.LOGDATA")
    data = open(path, "rb").read()
    assert len(data) >= 512 and (len(data) - 512) % 256 == 0, (path, len(data))
    body = data[512:]
    return [struct.unpack(">I", body[i:i + 4])[0] for i in range(0, len(body), 256)], data


def check(cond, message):
    if not cond:
        sys.exit("FAILED: " + message)
    print("ok:", message)


LAUNCHER = []


def main():
    binary = os.path.abspath(sys.argv[1])
    LAUNCHER.extend(sys.argv[2:])
    work = tempfile.mkdtemp(prefix="kt42r-e2e-")
    try:
        machines = [
            "duplicator,id=QX01,ports=4,log=25",
            "eraser,id=ER02,ports=8,log=12",
            "duplicator,id=QF03,ports=8,log=30,faults=0.15,losses=0.02,seed=7",
        ]
        p = run(binary, work, machines, 30)
        for mid in ("QX01", "ER02", "QF03"):
            check(re.search(r"^\[slot \d %s KT42R-SIM-\w+\] tab: " % mid, p.stdout, re.M) is not None,
                  f"{mid}: its page's lines carry the slot, the Machine ID and the name")
        check(sorted(database_ids(work)) == ["ER02", "QF03", "QX01"],
              "the database holds the three machines")
        first = {}
        for mid, count in (("QX01", 25), ("ER02", 12), ("QF03", 30)):
            numbers, data = record_numbers(work, mid)
            check(numbers == list(range(count)),
                  f"{mid}: records 0..{count - 1} each once and in order (got {len(numbers)})")
            first[mid] = data
            debug = os.path.join(work, "DEBUG_SESSION")
            texts = "".join(open(os.path.join(debug, f), "rb").read().decode("latin-1")
                            for f in os.listdir(debug) if f.startswith(mid + "("))
            check(f"Machine ID: [{mid}]" in texts and "deviceType  = [" in texts,
                  f"{mid}: the debug file holds the identification texts")
        check(b"\r\n" in open(os.path.join(work, "tarnwick_linker.KT4R"), "rb").read(),
              "the placement file is written with CR LF")

        # Second start: the machines now hold more records; only the new ones
        # are fetched and appended.
        machines2 = ["duplicator,id=QX01,ports=4,log=40", "eraser,id=ER02,ports=8,log=12"]
        run(binary, work, machines2, 10)
        numbers, data = record_numbers(work, "QX01")
        check(numbers == list(range(40)), "QX01: records 0..39 after the second start")
        check(data[:len(first["QX01"])] == first["QX01"],
              "QX01: the first 25 records are untouched, 15 appended")
        numbers, data = record_numbers(work, "ER02")
        check(data == first["ER02"], "ER02: nothing new, nothing written twice")
        check(sorted(database_ids(work)) == ["ER02", "QF03", "QX01"],
              "the database still holds every machine")
        allowed = {"DATABASE", "DEBUG_SESSION", "tarnwick_linker.KT4R"}
        extra = [f for f in os.listdir(work)
                 if f not in allowed and not f.startswith("Tarnwick-RIDivo-KT42R-")]
        check(extra == [], "nothing else is written in the working folder")

        refused_start(binary, work)
        failed_start(binary)
        documents_start(binary)
        odd_timings(binary)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def banners(workdir):
    text = b"".join(open(os.path.join(workdir, f), "rb").read() for f in os.listdir(workdir)
                    if f.startswith("Tarnwick-RIDivo-KT42R-"))
    return text.count(b"OPEN Tarnwick LOG FILE at ")


def refused_start(binary, work):
    """A second monitor in the same folder is refused: exit 1, its banner in
    the day's program log, no other file touched."""
    os.remove(os.path.join(work, "tarnwick_linker.KT4R"))
    before = banners(work)
    first = subprocess.Popen(LAUNCHER + [binary, "--headless", "--workdir", work, "--run-for", "6",
                                         "--simulate", "eraser,id=ER02,ports=8,log=12"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.5)
        p = subprocess.run(LAUNCHER + [binary, "--headless", "--workdir", work, "--run-for", "2"],
                           capture_output=True, text=True, timeout=60)
        check(p.returncode == 1 and "already runs" in p.stderr,
              f"a second start in the same folder is refused with exit 1 (got {p.returncode})")
        check(banners(work) == before + 2, "the refused start wrote its banner beside the first one's")
        check(not os.path.exists(os.path.join(work, "tarnwick_linker.KT4R")),
              "the refused start wrote no placement file")
    finally:
        check(first.wait(timeout=60) == 0, "the first monitor ends normally")


def failed_start(binary):
    """A database that can be neither opened nor created ends the monitor
    with the message and a failure code."""
    work = tempfile.mkdtemp(prefix="kt42r-e2e-fail-")
    try:
        open(os.path.join(work, "DATABASE"), "w").write("a file, not a folder")
        p = subprocess.run(LAUNCHER + [binary, "--headless", "--workdir", work, "--run-for", "5"],
                           capture_output=True, text=True, timeout=60)
        check(p.returncode != 0 and "Message: DATABASE_CREATE_FAIL" in p.stderr,
              f"a database that cannot be created fails the start (exit {p.returncode})")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    # A machine unplugged and another plugged in under its id at the same
    # time: the monitor is told of the removal and then of the arrival, and
    # fetches the newer machine's records.
    work = tempfile.mkdtemp(prefix="kt42r-e2e-")
    try:
        run(binary, work, ["eraser,id=RP,log=10,unplug=4", "eraser,id=RP,log=12,plug=4"], 10)
        numbers, _ = record_numbers(work, "RP")
        check(numbers == list(range(12)), "replugged RP: records 0..11 each once and in order")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def odd_timings(binary):
    """Arrivals at awkward moments: a machine that goes during its probe
    holds nobody back, machines plugged at the start-up scan's tick are
    attached once each, and a run of less than a millisecond ends."""
    work = tempfile.mkdtemp(prefix="kt42r-e2e-timing-")
    try:
        p = run(binary, os.path.join(work, "gone"),
                ["duplicator,id=RQ,log=0,plug=1,unplug=1.3", "duplicator,id=RQ,log=10,plug=1.5,unplug=1.8",
                 "eraser,id=OTHER,log=100,plug=3"], 7)
        other = os.path.join(work, "gone", "DATABASE", "OTHER.KT42R.LOGDATA")
        numbers = record_numbers(os.path.join(work, "gone"), "OTHER")[0] if os.path.exists(other) else []
        check(len(numbers) > 0, "a machine that went during its probe does not hold back the next "
                                f"arrival ({len(numbers)} records of OTHER within 7 s)")
        p = run(binary, os.path.join(work, "tick"),
                [f"duplicator,id=T{i},log=3,plug=0.8" for i in range(3)], 5)
        check(p.stdout.count("] attached") == 3 and "already used" not in p.stderr,
              f"machines arriving at the scan's tick are attached once each "
              f"({p.stdout.count('] attached')} attachments)")
        started = time.monotonic()
        p = subprocess.run(LAUNCHER + [binary, "--headless", "--workdir", os.path.join(work, "short"),
                                       "--run-for", "0.0004"], capture_output=True, text=True, timeout=60)
        check(p.returncode == 0 and time.monotonic() - started < 30,
              f"--run-for 0.0004 ends (exit {p.returncode})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def documents_start(binary):
    """--documents works in KT42R below the user's documents folder, made
    when missing (the Windows installation's Start-menu entry starts the
    monitor so; under wine the installation check covers it)."""
    if LAUNCHER:
        return
    home = tempfile.mkdtemp(prefix="kt42r-e2e-home-")
    try:
        env = dict(os.environ, HOME=home)
        env.pop("XDG_DOCUMENTS_DIR", None)
        p = subprocess.run([binary, "--headless", "--documents", "--run-for", "4",
                            "--simulate", "eraser,id=DC01,log=3"],
                           capture_output=True, text=True, timeout=60, env=env, cwd="/")
        check(p.returncode == 0, f"--documents runs (exit {p.returncode}: {p.stderr})")
        numbers, _ = record_numbers(os.path.join(home, "Documents", "KT42R"), "DC01")
        check(numbers == [0, 1, 2], "--documents: the log data file is in Documents/KT42R")
        p = subprocess.run([binary, "--headless", "--documents", "--workdir", home],
                           capture_output=True, text=True, timeout=60, env=env)
        check(p.returncode == 2 and "exclude each other" in p.stderr,
              "--documents with --workdir is refused with exit 2")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
