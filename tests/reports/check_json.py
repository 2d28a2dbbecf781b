#!/usr/bin/env python3
"""Checks a JSON export against the published schema and against the CSV
export of the same records.

usage: check_json.py SCHEMA JSON CSV

The document must pass Draft 2020-12 validation (python3-jsonschema). Every
CSV row must be a record of the document with the same number, port, start,
elapsed time, job, result and drive texts; records the CSV leaves out may
only be sources of copy runs (the CSV writes a source only before one of its
targets). Each record's stored bytes must decode to 256 bytes whose record
number and port are the record's.
"""
import base64
import csv
import json
import sys

import jsonschema

schema_path, json_path, csv_path = sys.argv[1:4]
schema = json.load(open(schema_path, encoding="utf-8"))
doc = json.load(open(json_path, encoding="utf-8"))
errors = []
validator = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())
for e in validator.iter_errors(doc):
    errors.append(f"schema: {e.json_path}: {e.message[:200]}")

records = {r["record_number"]: r for r in doc["records"]}
if len(records) != len(doc["records"]):
    errors.append("record numbers repeat")
with open(csv_path, newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
header, rows = rows[0], rows[1:]
col = {name: i for i, name in enumerate(header)}
seen = set()
for row in rows:
    n = int(row[col["indexNo"]])
    r = records.get(n)
    if r is None:
        errors.append(f"CSV record {n} missing from the JSON")
        continue
    seen.add(n)
    start = r["start_time"]
    date = [int(row[col[k]]) for k in ("Year", "Month", "Day", "Hour", "Minute", "Second")]
    want = {
        "port": (int(row[col["Port No"]]), r["port"]),
        "start": ("%04d-%02d-%02dT%02d:%02d:%02d" % tuple(date), start),
        "result": (row[col["Result"]], r["result"]["word"]),
        "model": (row[col["model"]], r["drive"]["model"]),
        "version": (row[col["version"]], r["drive"]["firmware"]),
        "serial": (row[col["serial number"]], r["drive"]["serial"]),
    }
    # The CSV names job code 50 by its number; JSON by the record's own name.
    if r["job"]["code"] != 50:
        want["job"] = (row[col["Job"]], r["job"]["name"])
    spent = row[col["spend time(second)"]]
    if spent != " ":  # an aborted copy has no time in the CSV
        want["elapsed"] = (int(spent), r["elapsed_seconds"])
    if row[col["Job"]].endswith("(+V)"):
        kind = r["machine_kind"]
        want["verify"] = (True, r[kind]["verify"])
    for what, (csv_value, json_value) in want.items():
        if csv_value != json_value:
            errors.append(f"record {n}: {what} is {csv_value!r} in the CSV, {json_value!r} in the JSON")

for n, r in records.items():
    if n not in seen and r.get("duplicator", {}).get("role") != "source":
        errors.append(f"record {n} is in the JSON only, and is no copy run's source")
    raw = base64.b64decode(r["stored_base64"], validate=True)
    stored_no = int.from_bytes(raw[0:4], "big") + 1
    stored_port = int.from_bytes(raw[44:46], "big")
    if len(raw) != 256 or stored_no != n or stored_port != r["port"]:
        errors.append(f"record {n}: stored bytes say record {stored_no}, port {stored_port}")

for e in errors:
    print(f"{json_path}: {e}", file=sys.stderr)
print(f"{json_path}: {len(records)} records, {len(seen)} matched to CSV rows")
sys.exit(1 if errors else 0)
