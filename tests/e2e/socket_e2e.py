#!/usr/bin/env python3
"""End to end over the socket bus: kt42r-sim processes as machines, the
headless monitor watching their folder; then a machine unplugged and
plugged back in at once, between two looks at the folder.

usage: socket_e2e.py KT42R KT42R_SIM
"""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time


def check(cond, message):
    if not cond:
        sys.exit("FAILED: " + message)
    print("ok:", message)


def wait_for(predicate, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return
        time.sleep(0.1)
    sys.exit("FAILED: timed out waiting for " + what)


def start_sim(binary, bus, machine, log):
    return subprocess.Popen([binary, "--socket-dir", bus, "--log-exchanges", log, machine])


def record_numbers(work, machine_id):
    body = open(os.path.join(work, "DATABASE", machine_id + ".KT42R.LOGDATA"), "rb").read()[512:]
    return [struct.unpack(">I", body[i:i + 4])[0] for i in range(0, len(body), 256)]


def replug(kt42r, kt42r_sim):
    """The machine's socket goes and a new one is bound in its place within
    milliseconds: the monitor sees the end of the connection, and the file
    there again at its next look. The new machine must be attached and its
    newer records fetched."""
    tmp = tempfile.mkdtemp(prefix="kt42r-replug-")
    bus, work = os.path.join(tmp, "bus"), os.path.join(tmp, "work")
    os.makedirs(bus)
    sim, monitor = None, None
    try:
        sim = subprocess.Popen([kt42r_sim, "--socket-dir", bus, "eraser,id=RP,log=10,unplug=4",
                                "eraser,id=RP,log=12,plug=4"])
        wait_for(lambda: len(os.listdir(bus)) == 1, 10, "the socket")
        out = open(os.path.join(tmp, "monitor.out"), "w+")
        monitor = subprocess.Popen([kt42r, "--headless", "--workdir", work, "--virtual-dir", bus,
                                    "--run-for", "10"], stdout=out, stderr=subprocess.STDOUT)
        wait_for(lambda: monitor.poll() is not None, 40, "the monitor to finish")
        check(monitor.returncode == 0, "replug: the monitor ran to its end and closed")
        text = open(out.name).read()
        check(text.count("[slot 0] attached") == 2, "replug: the machine was attached again")
        check(record_numbers(work, "RP") == list(range(12)),
              "replug: RP's twelve records, each once and in order")
    finally:
        for p in (sim, monitor):
            if p and p.poll() is None:
                p.kill()
        shutil.rmtree(tmp, ignore_errors=True)


def case_and_hang_up(kt42r, kt42r_sim):
    """Two machines whose socket names differ only in letter case are two
    machines; a socket that accepts and hangs up at once holds nobody back;
    a relative --virtual-dir is the one beside the folder started in."""
    tmp = tempfile.mkdtemp(prefix="kt42r-case-")
    bus, work = os.path.join(tmp, "bus"), os.path.join(tmp, "work")
    os.makedirs(bus)
    sim, monitor, stop = None, None, threading.Event()
    try:
        hang_up = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        hang_up.bind(os.path.join(bus, "2509_2001_AAAA.sock"))  # listed first
        hang_up.listen(8)
        hang_up.settimeout(0.1)

        def refuse():
            while not stop.is_set():
                try:
                    hang_up.accept()[0].close()
                except (socket.timeout, OSError):
                    pass

        threading.Thread(target=refuse, daemon=True).start()
        sim = subprocess.Popen([kt42r_sim, "--socket-dir", bus, "duplicator,id=AB01,log=3",
                                "duplicator,id=ab01,log=4"])
        wait_for(lambda: len(os.listdir(bus)) == 3, 10, "the sockets")
        monitor = subprocess.run([kt42r, "--headless", "--workdir", "work", "--virtual-dir", "bus",
                                  "--run-for", "6"], capture_output=True, text=True, timeout=60, cwd=tmp)
        check(monitor.returncode == 0, f"case: the monitor ran to its end (exit {monitor.returncode})")
        # Machine IDs that differ in letter case only still name one set of
        # files (file names are compared so on every system): the second
        # machine is attached and told, not dropped in silence.
        check(monitor.stdout.count("] attached") == 2 and "Machine ID [ab01]" in monitor.stderr,
              "AB01 and ab01 are two devices, attached while a socket hung up on its probe")
        check(record_numbers(work, "AB01") == list(range(3)), "AB01's records are fetched")
        missing = subprocess.run([kt42r, "--headless", "--workdir", "work", "--virtual-dir", "nowhere"],
                                 capture_output=True, text=True, timeout=60, cwd=tmp)
        check(missing.returncode == 2 and "--virtual-dir nowhere: no such folder" in missing.stderr,
              "a --virtual-dir that is not there is refused with exit 2")
    finally:
        stop.set()
        for p in (sim, monitor):
            if isinstance(p, subprocess.Popen) and p.poll() is None:
                p.kill()
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    kt42r, kt42r_sim = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    replug(kt42r, kt42r_sim)
    case_and_hang_up(kt42r, kt42r_sim)
    tmp = tempfile.mkdtemp(prefix="kt42r-sock-")
    bus, work = os.path.join(tmp, "bus"), os.path.join(tmp, "work")
    os.makedirs(bus)
    log = os.path.join(tmp, "exchanges.log")
    sims, monitor = {}, None
    try:
        sims["QX01"] = start_sim(kt42r_sim, bus, "duplicator,id=QX01,log=6", log)
        sims["QX02"] = start_sim(kt42r_sim, bus, "eraser,id=QX02,log=4", log)
        # A device with other ids on the same bus: opened, found foreign, closed.
        foreign = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        foreign.bind(os.path.join(bus, "2509_1234_ODD.sock"))
        foreign.listen(1)
        wait_for(lambda: len(os.listdir(bus)) == 3, 10, "the sockets")

        out = open(os.path.join(tmp, "monitor.out"), "w+")
        monitor = subprocess.Popen([kt42r, "--headless", "--workdir", work, "--virtual-dir", bus,
                                    "--run-for", "22"], stdout=out, stderr=subprocess.STDOUT)

        def text():
            out.flush()
            return open(out.name).read()

        wait_for(lambda: "[slot 0" in text() and "[slot 1" in text(), 15, "two machines")
        wait_for(lambda: text().count("log: ") >= 10, 15, "their records")
        check(re.search(r"\[slot 0 QX01 \S+\] tab:", text()) is not None, "QX01 attached in slot 0")

        sims.pop("QX01").terminate()  # the machine goes: socket removed, connection ends
        wait_for(lambda: "[slot 0] detached" in text(), 10, "the removal")
        check(not os.path.exists(os.path.join(bus, "2509_2001_QX01.sock")),
              "kt42r-sim removes its socket when it ends")

        sims["QX01"] = start_sim(kt42r_sim, bus, "duplicator,id=QX01,log=9", log)
        wait_for(lambda: text().count("[slot 0] attached") >= 2, 15, "the new arrival")
        wait_for(lambda: monitor.poll() is not None, 40, "the monitor to finish")
        check(monitor.returncode == 0, "the monitor ran to its end and closed")

        body = open(os.path.join(work, "DATABASE", "QX01.KT42R.LOGDATA"), "rb").read()[512:]
        numbers = [struct.unpack(">I", body[i:i + 4])[0] for i in range(0, len(body), 256)]
        check(numbers == list(range(9)), "QX01's nine records, each once and in order")
        body = open(os.path.join(work, "DATABASE", "QX02.KT42R.LOGDATA"), "rb").read()[512:]
        check(len(body) == 4 * 256, "QX02's four records")
        check("ODD" not in text() and text().count("] attached") == 3,
              "the 2509:1234 socket was never attached")
        exchanges = open(log).read()
        check("QX01 command 'A'" in exchanges and "QX02 reply" in exchanges,
              "the exchange log holds commands and replies")
        foreign.close()
    finally:
        for p in list(sims.values()) + ([monitor] if monitor else []):
            if p.poll() is None:
                p.kill()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
