#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus into corpus/<target>/.

usage: make_seeds.py KT42R_BINARY

The log records and the database come from a short headless run of the
monitor against virtual machines, so the seeds hold real layouts; the rest
is built here by the targets' input rules (see each target's header).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
MARKER = b"@www.tarnwick-kt.com(ID:61408273)@"


def put(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def monitor_files(binary):
    work = tempfile.mkdtemp(prefix="kt42r-seeds-")
    try:
        subprocess.run([binary, "--headless", "--workdir", work, "--run-for", "12",
                        "--simulate", "duplicator,id=SD01,ports=4,log=8",
                        "--simulate", "eraser,id=SE02,ports=4,log=4"],
                       check=True, capture_output=True, timeout=120)
        db = os.path.join(work, "DATABASE")
        read = lambda n: open(os.path.join(db, n), "rb").read()
        return (read("TARNWICK_KT42R.DB7"), read("SD01.KT42R.LOGDATA"),
                read("SE02.KT42R.LOGDATA"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    binary = sys.argv[1]
    shutil.rmtree(CORPUS, ignore_errors=True)
    database, dup, eraser = monitor_files(binary)
    dup_records, eraser_records = dup[512:], eraser[512:]

    # Log store files: first byte bit 0 database, bit 1 a good header first.
    put("fuzz_logstore_files", "logdata_whole", b"\x00" + dup)
    put("fuzz_logstore_files", "logdata_partial_record", b"\x00" + dup[:512 + 256 * 3 + 100])
    put("fuzz_logstore_files", "logdata_records", b"\x02" + eraser_records)
    put("fuzz_logstore_files", "logdata_header_only", b"\x00" + dup[:512])
    put("fuzz_logstore_files", "database_whole", b"\x01" + database)
    put("fuzz_logstore_files", "database_slots", b"\x03" + database[120:])

    # Reports: flags (bit 0 eraser, bit 2 whole century), six date bytes, records.
    dates = bytes([24, 0, 0, 0, 11, 30])
    put("fuzz_reports", "duplicator", b"\x04" + dates + dup_records)
    put("fuzz_reports", "duplicator_soho", b"\x06" + dates + dup_records[:256 * 4])
    put("fuzz_reports", "eraser", b"\x05" + dates + eraser_records)

    for name in ("dup_report.txt", "eraser_report_saved.txt"):
        put("fuzz_report_text", name,
            open(os.path.join(HERE, "..", "data", "reports", name), "rb").read())

    # Settings files: first byte picks page settings, placement, position, trailer,
    # certificate settings.
    put("fuzz_settings_files", "page_settings",
        b"\x00FZ01 \r\n300 \r\n8 \r\n50 \r\n120 \r\n180 \r\n120 \r\n125 \r\n290 \r\n100 \r\n375 \r\n"
        b"/tmp/report.xml\r\n")
    put("fuzz_settings_files", "page_settings_many_columns",
        b"\x00FZ01 \n10\n21\nreport.xml\n")
    put("fuzz_settings_files", "placement",
        b"\x01KT42R Ver:1.05.2 2021-10-18 (C) 2021 Tarnwick\r\n12 34 600 350 \r\n")
    put("fuzz_settings_files", "position", b"\x02FZ01 \r\n10 20 1202 471 \r\n")
    trailer = MARKER + b"\r\nAcme\r\nwww.example.org\r\n00800\r\nKT42R-S\r\n"
    put("fuzz_settings_files", "trailer", b"\x03" + b"\0" * (512 - len(trailer)) + trailer)
    put("fuzz_settings_files", "certificate",
        b"\x04# bench\r\norganisation = ACME\r\noperator = J. Doe\r\npaper = Letter\r\nlogo = l.png\r\n")

    # Central: first byte picks the cursor file, the settings file, a row
    # (device type, 63 bytes of Machine ID, the record).
    put("fuzz_central_files", "cursor",
        b"\x00kt42r central cursor 1\r\ndatabase 7573662a-9c51-4ab5-9862-91fbef70ed5c\r\n"
        b"records 74\r\nlast a5f5bca2\r\n")
    put("fuzz_central_files", "settings",
        b"\x01# central\r\nurl = postgresql://station@db/kt42r?sslmode=verify-full\r\nstation = Bench 2\r\n")
    put("fuzz_central_files", "row", b"\x023" + b"QX01".ljust(63, b"\0") + dup_records[:256])

    # Frames: command, payload length, payload, mode (bit 0 valid frame,
    # bit 1 one damaged byte, bit 2 time-out), body length (2 bytes), body.
    put("fuzz_frame", "identity", b"A\x00\x01" + struct.pack(">H", 46) + bytes(range(46)))
    put("fuzz_frame", "status", b"B\x00\x01" + struct.pack(">H", 28) + bytes(28))
    put("fuzz_frame", "record_damaged", b"\x80\x04\x00\x00\x00\x05\x03"
        + struct.pack(">H", 256) + dup_records[:256])
    put("fuzz_frame", "raw", b"W\x01\x1e\x00" + struct.pack(">H", 8) + b"#\x00\x05A\x00\x00\x00\x00")

    # HID reports: per round one byte (odd: a command goes out), then per
    # read a selector below 0xF0 and the report's 64 bytes.
    msg = b"\x01" + b"\x00" + bytes([0x43, 2, 1, 60]) + b"#" * 60 + b"\x00" + bytes([0x43, 2, 2, 10]) + b"#" * 60
    put("fuzz_hid_reports", "two_reports", msg)
    put("fuzz_hid_reports", "bad_index", b"\x00\x00" + bytes([0x43, 3, 0x80, 61]) + b"\xff" * 60)

    # Machine link: kind, ports, log, runs, flags (bit 0 information block,
    # bit 1 big-endian block, bit 2 record numbers little-endian, bit 3 old
    # firmware); then one byte per reply (below 0x90 unchanged).
    put("fuzz_machine_link", "duplicator", bytes([0, 8, 12, 1, 0]))
    put("fuzz_machine_link", "eraser_block", bytes([1, 16, 6, 1, 1]))
    put("fuzz_machine_link", "type6", bytes([2, 4, 0, 0, 3]))
    put("fuzz_machine_link", "duplicator_faults",
        bytes([0, 8, 12, 1, 4]) + bytes([0, 0, 0xC0, 1, 0x00, 0x05, 0x41, 0, 0xD0, 0x00, 0x03, 0x95]) * 8)

    # Page model: type/flags byte, port count (2 bytes), then operations.
    block = bytes([0, 0, 0, 0, 8, 96, 120]) + struct.pack(">H", 8 * 216) + bytes(8 * 216)
    put("fuzz_port_panel", "duplicator_block",
        bytes([0x18]) + struct.pack(">H", 8) + b"\x00\x01" + block
        + b"\x02\x01\x1c" + bytes(28) + b"\x04\x00" + dup_records[:256])
    put("fuzz_port_panel", "eraser_short", bytes([0x19]) + struct.pack(">H", 16)
        + b"\x0c\x05\x01\x00\x00\x00\x10\x40\x00" + struct.pack(">H", 16 * 64) + bytes(16 * 64))


if __name__ == "__main__":
    main()
