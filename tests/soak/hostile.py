#!/usr/bin/env python3
"""Hostile machines and files: the headless monitor against virtual
machines with Machine IDs that try to leave the working folder, and against
working folders holding damaged files. Each case runs in its own sandbox
(all at once) and is judged by the files left and the messages printed.

usage: hostile.py KT42R_BINARY [--markdown]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import monitor_files as mf  # noqa: E402

SECONDS = 14
GOOD = "duplicator,id=HF01,ports=8,log=20"
rng = random.Random(7)


def good_db():
    # A database as the monitor writes it: header and twenty empty slots.
    return mf.GOOD_DB_HEADER + bytes(mf.SLOT * 20)


def logdata(numbers, tail=b""):
    return mf.GOOD_LOGDATA_HEADER + b"".join(
        n.to_bytes(4, "big") + bytes(252) for n in numbers) + tail


def garbage_slots():
    slots = bytearray(rng.randbytes(mf.SLOT * 20))
    for i in range(20):
        slots[i * mf.SLOT] = 1  # every slot claims to be used
    return mf.GOOD_DB_HEADER + bytes(slots)


# name, --simulate machines, files to place {relative path: bytes}, expectation
CASES = [
    ("Machine ID \"../../x\"", [ "duplicator,id=../../x,ports=8,log=20"], {}, "ids"),
    ("Machine ID \"..\\\\x\"", ["eraser,id=..\\x,ports=8,log=20"], {}, "ids"),
    ("Machine ID \"/etc/x\"", ["duplicator,id=/etc/x,ports=8,log=20"], {}, "ids"),
    ("Machine ID with control characters", ["duplicator,id=Q\x01X\x1f\x7f7,ports=8,log=20"], {}, "ids"),
    ("Machine ID of 63 characters (the most a reply holds)", ["duplicator,id=" + "M" * 63 + ",ports=8,log=20"], {}, "ids"),
    ("Machine with 512 ports", ["duplicator,id=HP512,ports=512,log=20"], {}, "ids"),
    ("database cut to 1000 bytes", [GOOD], {"DATABASE/TARNWICK_KT42R.DB7": good_db()[:1000]}, "db_refused"),
    ("database of the wrong title", [GOOD], {"DATABASE/TARNWICK_KT42R.DB7": b"X" + good_db()[1:]}, "db_refused"),
    ("database of the wrong version", [GOOD],
     {"DATABASE/TARNWICK_KT42R.DB7": good_db()[:101] + b"9" + good_db()[102:]}, "db_refused"),
    ("database with garbage in every slot", [GOOD], {"DATABASE/TARNWICK_KT42R.DB7": garbage_slots()}, "db_full"),
    ("log data file with a partial record", [GOOD],
     {"DATABASE/HF01.KT42R.LOGDATA": logdata(range(5), b"\xee" * 100)}, "complete"),
    ("log data file of zero length", [GOOD], {"DATABASE/HF01.KT42R.LOGDATA": b""}, "complete"),
    ("log data file cut inside its header", [GOOD], {"DATABASE/HF01.KT42R.LOGDATA": logdata([])[:300]}, "complete"),
    ("log data file with a wrong header", [GOOD],
     {"DATABASE/HF01.KT42R.LOGDATA": b"Y" * 512 + bytes(256 * 3)}, "logdata_kept"),
    ("page settings with huge counts", [GOOD],
     {"DATABASE/HF01.kt4r-2.par": b"HF01 \r\n99999999999\r\n2147483647\r\n-5\r\n" + b"9" * 4000 + b"\r\n"}, "complete"),
    ("page settings with 20 huge widths", [GOOD],
     {"DATABASE/HF01.kt4r-2.par": b"HF01 \n-2147483648\n20\n" + b"2147483647\n" * 20 + b"out.xml\n"}, "complete"),
    ("page settings with missing lines", [GOOD], {"DATABASE/HF01.kt4r-2.par": b"HF01 \n"}, "complete"),
    ("window placement file of garbage", [GOOD],
     {"tarnwick_linker.KT4R": b"\x00\xff" * 300 + b"\n99999999999 -5 x\n"}, "complete"),
]


def run_case(binary, case):
    name, sims, files, expect = case
    sandbox = tempfile.mkdtemp(prefix="kt42r-hostile-")
    work = os.path.join(sandbox, "work")
    home, tmp = os.path.join(sandbox, "home"), os.path.join(sandbox, "tmp")
    try:
        for d in (work, home, tmp):
            os.makedirs(d)
        for rel, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(work, rel)) or work, exist_ok=True)
            open(os.path.join(work, rel), "wb").write(data)
        p = subprocess.run(mf.monitor_args(binary, work, sims, SECONDS), capture_output=True,
                           text=True, timeout=SECONDS + 120, env=mf.sandbox_env(home, tmp), cwd=sandbox)
        messages = [l for l in p.stderr.splitlines() if ": " in l and "Sanitizer" not in l]
        problems = []
        # A database that cannot be opened ends the start with a failure.
        wanted_exit = 1 if expect == "db_refused" else 0
        if p.returncode != wanted_exit:
            problems.append(f"exit {p.returncode}, not {wanted_exit}")
        if mf.sanitizer_report(p.stderr):
            problems.append("sanitizer report")
        stray = mf.stray_files(sandbox, work)
        if stray:
            problems.append(f"written outside: {[os.path.relpath(s, sandbox) for s in stray]}")
        outcome = judge(expect, sims, files, work, problems)
        return name, messages, outcome, problems
    finally:
        shutil.rmtree(sandbox, ignore_errors=True)


def judge(expect, sims, files, work, problems):
    if expect == "ids":
        sim = dict(kv.split("=", 1) for kv in sims[0].split(",")[1:])
        mid = sim["id"]
        ids = mf.database_ids(work)
        if ids != [mid]:
            problems.append(f"database holds {ids!r}")
        names = os.listdir(os.path.join(work, "DATABASE"))
        data = [n for n in names if n.endswith(".KT42R.LOGDATA")]
        if len(data) != 1:
            problems.append(f"log data files {data!r}")
            return "log data file missing"
        numbers, tail, _ = mf.logdata(work, data[0][:-len(".KT42R.LOGDATA")])
        if numbers != list(range(20)) or tail:
            problems.append(f"records {numbers[:5]}... ({len(numbers)})")
        return f"stored as {data[0]!r}; ID kept in the database; 20 records"
    if expect == "db_refused":
        before = files["DATABASE/TARNWICK_KT42R.DB7"]
        after = open(os.path.join(work, "DATABASE", mf.DB_NAME), "rb").read()
        if after != before:
            problems.append("the database file was changed")
        if os.path.exists(os.path.join(work, "DATABASE", "HF01.KT42R.LOGDATA")):
            problems.append("records were fetched without a database")
        return "message, the monitor closes with exit 1; the file is left as it was"
    if expect == "db_full":
        if os.path.exists(os.path.join(work, "DATABASE", "HF01.KT42R.LOGDATA")):
            numbers, tail, _ = mf.logdata(work, "HF01")
            return f"machine attached, {len(numbers)} records stored"
        return "machine not added (no free slot)"
    if expect == "complete":
        numbers, tail, _ = mf.logdata(work, "HF01")
        if numbers != list(range(20)) or tail:
            problems.append(f"records {numbers[:6]}... ({len(numbers)}), partial {tail}")
        return f"records 0..19 each once ({len(numbers)})"
    if expect == "logdata_kept":
        after = open(os.path.join(work, "DATABASE", "HF01.KT42R.LOGDATA"), "rb").read()
        if after != files["DATABASE/HF01.KT42R.LOGDATA"]:
            problems.append("the foreign file was changed")
        return "message; the file is left as it was, no record added to it"
    raise ValueError(expect)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    with ThreadPoolExecutor(max_workers=len(CASES)) as ex:
        results = list(ex.map(lambda c: run_case(binary, c), CASES))
    failed = 0
    print("| input | messages | outcome | result |")
    print("|---|---|---|---|")
    for name, messages, outcome, problems in results:
        failed += bool(problems)
        shown = "; ".join(messages) or "none"
        result = "ok" if not problems else "FAILED: " + "; ".join(problems)
        print(f"| {name} | {shown} | {outcome} | {result} |")
    print(f"hostile: {len(results) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
