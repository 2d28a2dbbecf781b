"""What the central end-to-end tests share: their checks, the test
PostgreSQL server (tests/central/pg_server.sh) and the records on either
side, the stations' log data files and the central store."""
import glob
import os
import struct
import subprocess
import sys


def check(cond, message, detail=""):
    if not cond:
        sys.exit("FAILED: " + message + ("\n" + detail if detail else ""))
    print("ok:", message, flush=True)


def pg(script, command, folder, *extra):
    """Runs pg_server.sh; its output. Exit 77 (skip) without the server programs."""
    p = subprocess.run([script, command, folder, *extra], capture_output=True, text=True)
    if p.returncode == 77:
        print("SKIPPED: " + p.stderr.strip())
        sys.exit(77)
    if p.returncode != 0:
        sys.exit(f"pg_server.sh {command} failed:\n{p.stdout}{p.stderr}")
    return p.stdout.strip()


def local_records(works):
    """(machine id, record number) -> bytes, over every station's files."""
    union = {}
    for work in works:
        for path in glob.glob(os.path.join(work, "DATABASE", "*.KT42R.LOGDATA")):
            machine = os.path.basename(path)[:-len(".KT42R.LOGDATA")]
            data = open(path, "rb").read()[512:]
            for at in range(0, len(data) - len(data) % 256, 256):
                rec = data[at:at + 256]
                key = (machine, struct.unpack(">I", rec[:4])[0])
                check_same = union.setdefault(key, rec)
                if check_same != rec:
                    sys.exit(f"FAILED: two stations hold different bytes for {key}")
    return union


def central_records(folder, port):
    """The central store's records, read over the server's own socket."""
    psql = os.path.join(os.environ.get("KT42R_PG_BIN", "/usr/lib/postgresql/15/bin"), "psql")
    socket_dir = open(os.path.join(folder, "socket_dir")).read().strip()
    p = subprocess.run([psql, "-h", socket_dir, "-p", port, "-U", "kt42r", "-d", "kt42r", "-At", "-F", " ",
                        "-c", "SELECT machine_id, record_no, encode(record, 'hex') FROM records"],
                       capture_output=True, text=True, check=True)
    rows = {}
    for line in p.stdout.splitlines():
        machine, no, hexbytes = line.split(" ")
        key = (machine, int(no))
        if key in rows:
            sys.exit(f"FAILED: {key} twice in the central store")
        rows[key] = bytes.fromhex(hexbytes)
    return rows
