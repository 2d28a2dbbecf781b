#!/usr/bin/env python3
"""End to end: a station sends to a PostgreSQL server that takes TCP logins
over TLS only (pg_server.sh start DIR tls: a test CA of its own signs the
server's certificate), with sslmode=verify-full. Trusting another CA, the
station is refused: its state line says "certificate verify failed", the
central store stays empty and the records wait in the station's files;
trusting the server's CA, the same station sends every one of them.

usage: central_tls_e2e.py KT42R KT42R_CENTRAL PG_SERVER_SCRIPT [LAUNCHER...]

LAUNCHER runs the programs when they are not native here (wine for a
Windows build on Linux); the server is this machine's own.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from central_e2e_lib import central_records, check, local_records, pg  # noqa: E402

KT42R, CENTRAL, PG = sys.argv[1:4]
LAUNCHER = sys.argv[4:]
RECORDS = 40


def station(work, url, seconds, machine=True):
    """Runs the headless monitor; its standard error's lines."""
    args = LAUNCHER + [KT42R, "--headless", "--workdir", work, "--run-for", str(seconds),
                       "--central", url, "--station", "tls station"]
    if machine:
        args += ["--simulate", f"eraser,id=T1E1,ports=4,log={RECORDS}"]
    p = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=120)
    check(p.returncode == 0, "monitor closed normally", p.stderr)
    return [line.rstrip("\r") for line in p.stderr.splitlines()]


def main():
    top = tempfile.mkdtemp(prefix="kt42r_central_tls_")
    folder = os.path.join(top, "pg")
    try:
        port = pg(PG, "start", folder, "tls")
        os.environ["PGPASSFILE"] = os.path.join(folder, "pgpass")

        def url(ca):
            return (f"postgresql://kt42r@127.0.0.1:{port}/kt42r?sslmode=verify-full"
                    f"&sslrootcert={os.path.join(folder, ca)}")

        check(subprocess.run(LAUNCHER + [CENTRAL, "init", url("ca.crt")]).returncode == 0,
              "schema made over TLS")
        work = os.path.join(top, "station")

        lines = station(work, url("other-ca.crt"), 15)
        refused = [l for l in lines if l.startswith("Central: unreachable since")]
        check(refused and all("certificate verify failed" in l for l in refused),
              "another CA's certificate: refused, and the state line says why", "\n".join(lines))
        check("certificate verify failed" in lines[-1] and "records waiting" in lines[-1],
              f"the records wait: {lines[-1]}")
        stored = local_records([work])
        check(len(stored) == RECORDS, f"{len(stored)} records in the station's files")
        check(central_records(folder, port) == {}, "nothing in the central store")

        lines = station(work, url("ca.crt"), 15, machine=False)
        check(lines[-1] == "Central: up to date", f"the server's own CA: {lines[-1]}")
        check(central_records(folder, port) == stored, "every record sent, bytes equal")
    finally:
        if os.path.exists(os.path.join(folder, "socket_dir")):
            subprocess.run([PG, "stop", folder], capture_output=True)
        shutil.rmtree(top, ignore_errors=True)


main()
