"""Readers of the files the headless monitor leaves in its working folder,
shared by the soak and the crash check (the same layouts as
tests/e2e/headless_e2e.py reads)."""
import os
import signal
import struct
import subprocess

DB_NAME = "TARNWICK_KT42R.DB7"
DB_SIZE = 23480
DB_HEADER = 120
SLOT = 1168
LOGDATA_HEADER = 512
RECORD = 256
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "logstore")
GOOD_DB_HEADER = open(os.path.join(DATA, "database_header.bin"), "rb").read()
INDEX_NAME = "KT42R-INDEX.sqlite3"
GOOD_LOGDATA_HEADER = open(os.path.join(DATA, "logdata_header.bin"), "rb").read()

# Diagnostic lines of the debug files, by the fault they answer.
FAULT_MARKS = {
    "damaged (wrong start)": "[Wrong Data come in]",
    "damaged (wrong length)": "[Wrong Data come in Length]",
    "damaged (CRC-16)": "[Wrong CRC16]",
    "damaged (CRC-32)": "[Wrong CRC32]",
    "short reply": "[Short Reply]",
    "wrong reply length": "[Wrong Reply Length]",
    "record out of turn": "[Wrong LOG No]",
    "stale reply dropped": "[Stale Reply]",
    "time-out (lost or late)": "[Cmd Time Out]",
    "unplugged": "Device disconnect",
}


class Unreadable(Exception):
    pass


def database_ids(workdir):
    """Machine IDs of the used slots; raises Unreadable for a damaged file."""
    path = os.path.join(workdir, "DATABASE", DB_NAME)
    data = open(path, "rb").read()
    if len(data) != DB_SIZE:
        raise Unreadable(f"{path}: {len(data)} bytes")
    if data[:DB_HEADER] != GOOD_DB_HEADER:
        raise Unreadable(f"{path}: header is not the database's")
    ids = []
    for i in range(20):
        slot = data[DB_HEADER + i * SLOT:DB_HEADER + (i + 1) * SLOT]
        if slot[0] == 1:
            ids.append(slot[13:77].split(b"\0")[0].decode("latin-1"))
    return ids


def logdata(workdir, machine_id):
    """(record numbers, partial tail bytes, whole file) of a machine's log
    data file; raises Unreadable for a file a reader would refuse."""
    path = os.path.join(workdir, "DATABASE", machine_id + ".KT42R.LOGDATA")
    data = open(path, "rb").read()
    if len(data) < LOGDATA_HEADER or data[:LOGDATA_HEADER] != GOOD_LOGDATA_HEADER:
        raise Unreadable(f"{path}: {len(data)} bytes, header is not a log data file's")
    body = data[LOGDATA_HEADER:]
    whole = len(body) // RECORD * RECORD
    numbers = [struct.unpack(">I", body[i:i + 4])[0] for i in range(0, whole, RECORD)]
    return numbers, len(body) - whole, data


def fault_counts(workdir):
    counts = {k: 0 for k in FAULT_MARKS}
    debug = os.path.join(workdir, "DEBUG_SESSION")
    for name in os.listdir(debug) if os.path.isdir(debug) else []:
        text = open(os.path.join(debug, name), "rb").read().decode("latin-1")
        for kind, mark in FAULT_MARKS.items():
            counts[kind] += text.count(mark)
    return counts


def monitor_args(binary, workdir, sims, seconds):
    args = [binary, "--headless", "--workdir", workdir, "--run-for", str(seconds)]
    for s in sims:
        args += ["--simulate", s]
    return args


def sandbox_env(home, tmp):
    env = dict(os.environ)
    env["HOME"] = home
    env["TMPDIR"] = tmp
    # Sanitized builds: report every error and stop.
    env.setdefault("ASAN_OPTIONS", "abort_on_error=0:halt_on_error=1:detect_leaks=1")
    env.setdefault("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1")
    return env


def stray_files(sandbox, workdir):
    """Files below sandbox that the monitor may not write: anything outside
    workdir, and inside it anything but its own files and folders."""
    stray = []
    for root, dirs, files in os.walk(sandbox):
        for f in files:
            path = os.path.join(root, f)
            rel = os.path.relpath(path, workdir)
            parts = rel.split(os.sep)
            if rel.startswith(".."):
                stray.append(path)
            elif len(parts) == 1:
                if not (f == "tarnwick_linker.KT4R" or
                        (f.startswith("Tarnwick-RIDivo-KT42R-") and f.endswith(".TXT"))):
                    stray.append(path)
            elif parts[0] == "DEBUG_SESSION" and len(parts) == 2:
                if not f.endswith(").txt"):
                    stray.append(path)
            elif parts[0] == "DATABASE" and len(parts) == 2:
                # The search index, and SQLite's journal beside it while it writes.
                if not (f == DB_NAME or f.endswith(".KT42R.LOGDATA") or f.endswith(".kt4r-2.par") or
                        f.startswith(INDEX_NAME)):
                    stray.append(path)
            else:
                stray.append(path)
    return stray


def misplaced_debug_files(sandbox):
    """Debug files ("<id>(yyyymm).txt") anywhere but in a DEBUG_SESSION folder."""
    out = []
    for root, _, files in os.walk(sandbox):
        for f in files:
            if f.endswith(").txt") and "(" in f and os.path.basename(root) != "DEBUG_SESSION":
                out.append(os.path.join(root, f))
    return out


def sanitizer_report(stderr_text):
    for mark in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
        if mark in stderr_text:
            return mark
    return None


def kill(proc):
    proc.send_signal(signal.SIGKILL)
    proc.wait()
