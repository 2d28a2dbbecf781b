#!/usr/bin/env python3
"""kt42r-intake and kt42r-find on the report fixture's workdir, as an
operator and an auditor use them: an import with quoted fields, damaged
imports and a damaged store refused with the rows kept byte for byte,
edits, a lot's sample drawn again here from its printed seed by the
documented rule, verifications (never by the operator himself, only of
sampled drives), searches by customer, lot and asset tag, and the JSON
export's intake members (against the published schema, every other byte
as without intake).

usage: check_intake_tool.py INTAKE FIND REPORT MAKE_WORKDIR SCRATCH SCHEMA
"""
import hashlib
import json
import math
import re
import os
import shutil
import struct
import subprocess
import sys

intake, find, report, make_workdir, scratch, schema = sys.argv[1:7]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message, file=sys.stderr)


def run(tool, *args):
    return subprocess.run([tool, "--workdir", work, *args], capture_output=True, text=True)


def expect(name, result, code, out=None, err=None):
    if result.returncode != code:
        fail(f"{name}: exit {result.returncode}, not {code}: {result.stdout}{result.stderr}")
    if out is not None and out not in result.stdout:
        fail(f"{name}: {out!r} not in {result.stdout!r}")
    if err is not None and err not in result.stderr:
        fail(f"{name}: {err!r} not in {result.stderr!r}")


def write(name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def store_bytes():
    return open(os.path.join(work, "kt42r-intake.csv"), "rb").read()


shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
work = os.path.join(scratch, "work")
if subprocess.run([make_workdir, work]).returncode != 0:
    sys.exit("cannot write the workdir")

# 40 more drives erased and passed on QE07 (copies of its record 2), for a
# lot big enough that its sample is more than one drive.
log_path = os.path.join(work, "DATABASE", "QE07.KT42R.LOGDATA")
data = open(log_path, "rb").read()
record2 = next(data[i:i + 256] for i in range(512, len(data), 256) if struct.unpack(">I", data[i:i + 4])[0] == 1)
with open(log_path, "ab") as f:
    for i in range(40):
        f.write(struct.pack(">I", 100 + i) + record2[4:96] + (b"BULK%02d" % i).ljust(20, b" ") + record2[116:])

def json_export(name):
    out = os.path.join(scratch, name)
    expect(f"json {name}", run(report, "--machine", "QE07", "--from", "2023-12-01", "--to", "2024-12-31", "--now",
                               "2024-03-08 09:05:07", "--format", "json", "--output", out), 0)
    return open(out, encoding="utf-8").read()


plain_json = json_export("plain.json")

# An import: the header's names in any order and spelling, quoted fields.
rows = [b"Serial,Customer,\"Lot\",Asset Tag,Media Type,Destination",
        b"JR100201,\"M\xc3\xbcller, AG\",LOT-7,A-0001,HDD,\"Resale \"\"A\"\"\"",
        b"JR100202,\"M\xc3\xbcller, AG\",LOT-7,A-0002,,",
        b"JR100203,\"M\xc3\xbcller, AG\",LOT-7,A-0003,ssd,",
        b"JR100206,\"M\xc3\xbcller, AG\",LOT-7,A-0006,HDD,",
        b"JR100299,\"M\xc3\xbcller, AG\",LOT-7,A-0099,,"]
rows += [b"BULK%02d,Bulk Ltd,LOT-9,B-%02d,,Recycle" % (i, i) for i in range(40)]
expect("import", run(intake, "import", write("in.csv", b"\r\n".join(rows) + b"\r\n")), 0,
       out="45 drives added, 0 replaced; the intake holds 45")
listed = run(intake, "list", "--lot", "lot-7")
expect("list --lot", listed, 0)
want = ["serial,customer,lot,asset_tag,media,destination",
        "JR100201,\"M\u00fcller, AG\",LOT-7,A-0001,HDD,\"Resale \"\"A\"\"\"",
        "JR100202,\"M\u00fcller, AG\",LOT-7,A-0002,unknown,",
        "JR100203,\"M\u00fcller, AG\",LOT-7,A-0003,SSD,",
        "JR100206,\"M\u00fcller, AG\",LOT-7,A-0006,HDD,",
        "JR100299,\"M\u00fcller, AG\",LOT-7,A-0099,unknown,"]
if listed.stdout.splitlines() != want:
    fail(f"list --lot LOT-7: {listed.stdout!r}")
if not store_bytes().endswith(b"\r\n") or b"\n" in store_bytes().replace(b"\r\n", b""):
    fail("kt42r-intake.csv does not end every line in CR LF")

# Damaged imports and a damaged store: refused, naming the line; the store
# keeps every byte.
kept = store_bytes()
for name, text, message in (
        ("open_quote.csv", b"serial,lot\r\nS1,L\r\nS2,\"L\r\nS3,L\r\n", "line 3: a quote is opened and never closed"),
        ("bad_media.csv", b"serial,media\r\nS1,HDD\r\nS2,tape\r\n", "line 3: media: HDD, SSD, SSHD or unknown"),
        ("twice.csv", b"serial\r\nS1\r\ns1\r\n", "line 3: serial \"s1\" is given again (first on line 2)"),
        ("no_serial.csv", b"lot,customer\r\nL,C\r\n", "line 1: the first row names the columns"),
        ("binary.csv", b"serial,lot\r\nS1,\x01\r\n", "line 2: lot: UTF-8 text without control characters")):
    expect(f"import {name}", run(intake, "import", write(name, text)), 1, err=message)
    if store_bytes() != kept:
        fail(f"import {name}: the store changed")
write("kt42r-intake.csv", kept[:-30] + b"\"\r\n")
expect("damaged store", run(intake, "list"), 1, err="kt42r-intake.csv: line 46: a quote is opened and never closed")
expect("damaged store, import", run(intake, "import", os.path.join(work, "in.csv")), 1, err="kt42r-intake.csv")
damaged_json = os.path.join(scratch, "damaged.json")
r = run(report, "--machine", "QE07", "--from", "2023-12-01", "--to", "2024-12-31", "--format", "json", "--output",
        damaged_json)
if r.returncode != 1 or not re.search(r"Intake: .*kt42r-intake\.csv: line 46: a quote is opened", r.stderr):
    fail(f"damaged store, JSON export: exit {r.returncode}: {r.stderr!r}")
if os.path.exists(damaged_json):
    fail("a JSON export was written beside a damaged intake")
write("kt42r-intake.csv", kept)

# Edits: one drive's fields, a new drive, refusals.
expect("set", run(intake, "set", "jr100299", "asset_tag=A-0100", "media=sshd"), 0, out="JR100299 changed")
expect("set new", run(intake, "set", "NEW-1", "lot=LOT-8", "customer=Other"), 0, out="NEW-1 added")
expect("set bad field", run(intake, "set", "NEW-1", "colour=red"), 1, err="unknown field \"colour\"")
expect("set bad form", run(intake, "set", "NEW-1", "lot"), 2, err="edits are written FIELD=VALUE")
listed = run(intake, "list", "--customer", "OTHER").stdout.splitlines()
if listed[1:] != ["NEW-1,Other,LOT-8,,unknown,"]:
    fail(f"list --customer Other: {listed}")
if "JR100299,\"M\u00fcller, AG\",LOT-7,A-0100,SSHD," not in run(intake, "list").stdout:
    fail("set did not change JR100299")

# The sample, drawn again here from the salt and the printed seed.
salt = open(os.path.join(work, "kt42r-sample.salt"), "rb").read()
if len(salt) != 34 or not salt.endswith(b"\r\n"):
    fail(f"kt42r-sample.salt: {salt!r}")
salt = salt[:32].decode()


def check_sample(lot, passed, figures):
    first = run(intake, "sample", lot)
    expect(f"sample {lot}", first, 0, out=figures)
    again = run(intake, "sample", lot)
    if again.stdout != first.stdout:
        fail(f"sample {lot}: a second draw differs")
    lines = first.stdout.splitlines()
    seed = hashlib.sha256((salt + "\n" + lot.strip().lower()).encode()).hexdigest()[:16]
    if f"seed {seed}" not in lines[1]:
        fail(f"sample {lot}: {lines[1]!r}, the seed by the rule is {seed}")
    size = max(1, math.ceil(len(passed) * 5 / 100))
    drawn = sorted(passed, key=lambda s: (hashlib.sha256((seed + "\n" + s).encode()).hexdigest(), s))[:size]
    shown = [line.split()[0] for line in lines[2:]]
    if shown != drawn or f"sample: {size} of {len(passed)} PASS drives" not in lines[1]:
        fail(f"sample {lot}: {shown}, the rule draws {drawn}")
    return shown


lot7 = check_sample("LOT-7", ["JR100201", "JR100203", "JR100206"], "lot LOT-7: 5 drives, 3 PASS, 1 FAIL, 1 not erased yet")
bulk = check_sample("lot-9", ["BULK%02d" % i for i in range(40)], "lot LOT-9: 40 drives, 40 PASS, 0 FAIL")
expect("sample of no lot", run(intake, "sample", "LOT-0"), 1, err="no drive is bound to lot \"LOT-0\"")

# Verifications: by another person than the operator, of sampled drives.
write("kt42r-certificate.conf", b"operator = Jane Doe\r\n")
check = ["--method", "read back 1% of sectors", "--result", "PASS", "--when", "2024-03-08T10:00:00Z"]
expect("verify by the operator", run(intake, "verify", "LOT-9", bulk[0], "--by", " jane  DOE", *check), 1,
       err="the verifier must be another person than the operator")
expect("verify outside the sample", run(intake, "verify", "LOT-9", "BULK99", "--by", "Sam Roe", *check), 1,
       err="BULK99 is not in the verification sample of lot LOT-9")
expect("verify bad result", run(intake, "verify", "LOT-9", bulk[0], "--by", "Sam Roe", "--method", "m", "--result",
                                "OK"), 1, err="result: PASS or FAIL")
expect("verify bad time", run(intake, "verify", "LOT-9", bulk[0], "--by", "Sam Roe", "--method", "m", "--result",
                              "PASS", "--when", "yesterday"), 1, err="when: YYYY-MM-DDTHH:MM:SS")
expect("verify without --by", run(intake, "verify", "LOT-9", bulk[0], "--method", "m", "--result", "PASS"), 2)
if b"BULK" in open(os.path.join(work, "kt42r-verifications.csv"), "rb").read():
    fail("a refused verification was stored")
expect("verify", run(intake, "verify", "lot-9", bulk[0].lower(), "--by", "Sam Roe", *check), 0,
       out=f"{bulk[0]}  PASS: checked by Sam Roe on 2024-03-08T10:00:00Z (read back 1% of sectors)")
shown = run(intake, "sample", "LOT-9").stdout.splitlines()
if shown[2] != f"{bulk[0]}  PASS: checked by Sam Roe on 2024-03-08T10:00:00Z (read back 1% of sectors)" or \
        shown[3] != f"{bulk[1]}  in its lot's verification sample, not checked yet":
    fail(f"sample LOT-9 after a verification: {shown}")
stored = open(os.path.join(work, "kt42r-verifications.csv"), "rb").read()
if stored != (b"lot,serial,verifier,method,result,when\r\n"
              b"LOT-9," + bulk[0].encode() + b",Sam Roe,read back 1% of sectors,PASS,2024-03-08T10:00:00Z\r\n"):
    fail(f"kt42r-verifications.csv: {stored!r}")


# The JSON export: an "intake" member after the record's own, on the
# drives intake knows; every other byte as before.
with_intake = json_export("intake.json")
import jsonschema  # noqa: E402 (python3-jsonschema, scripts/deps.sh)
try:
    jsonschema.validate(json.loads(with_intake), json.load(open(schema)))
except jsonschema.ValidationError as e:
    fail(f"intake.json against the schema: {e.message}")
if re.sub(r',"intake":\{[^{}]*\}', "", with_intake) != plain_json:
    fail("intake.json differs from the export without intake beside its intake members")
by_serial = {r["drive"]["serial"]: r.get("intake") for r in json.loads(with_intake)["records"]}
if by_serial.get("JR100203") != {"customer": "M\u00fcller, AG", "lot": "LOT-7", "asset_tag": "A-0003", "media": "SSD",
                                 "destination": "", "sample_check": "in its lot's verification sample, not checked yet"
                                 if "JR100203" in lot7 else None}:
    fail(f"intake.json: JR100203 {by_serial.get('JR100203')}")
if (by_serial.get(bulk[0]) or {}).get("sample_check") != "PASS: checked by Sam Roe on 2024-03-08T10:00:00Z " \
                                                        "(read back 1% of sectors)":
    fail(f"intake.json: {bulk[0]} {by_serial.get(bulk[0])}")
if by_serial.get("JR100200", "absent") is not None:
    fail("intake.json: a drive intake does not know has an intake member")

# Searches by what intake binds to the drives, one of them by a name beyond
# ASCII typed on the command line.


def found(*args):
    r = run(find, "--format", "csv", *args)
    return r.returncode, sorted({line.split(",")[-1] for line in r.stdout.splitlines()[1:]})


for args, code, serials in ((["--lot", "lot-7"], 0, ["JR100201", "JR100202", "JR100203", "JR100206"]),
                            (["--asset", "a-0006"], 0, ["JR100206"]),
                            (["--customer", "M\u00fcller, AG", "--result", "FAIL"], 0, ["JR100202"]),
                            (["--customer", "Bulk Ltd", "--serial", "BULK0"], 0, ["BULK%02d" % i for i in range(10)]),
                            (["--lot", "LOT-8"], 1, []),
                            (["--asset", "A-0001", "--lot", "LOT-9"], 1, [])):
    got = found(*args)
    if got != (code, serials):
        fail(f"kt42r-find {' '.join(args)}: {got}, not {(code, serials)}")
expect("find --lot --central", run(find, "--lot", "LOT-7", "--central", "host=localhost"), 2,
       err="--customer, --lot and --asset are not yet on central")

expect("version", subprocess.run([intake, "--version"], capture_output=True, text=True), 0, out="kt42r-intake ")
if failures:
    sys.exit(f"{len(failures)} check(s) failed")
print("intake tool: all checks passed")
