#!/usr/bin/env python3
"""Reads a CSV export with Python's csv module and checks its columns.

usage: check_csv.py FILE plain|soho|clear

Every row must have the layout's column count. In the "00800" (soho)
layout a row has 21 columns only for COPY+COMPARE from firmware 2.36.2 on
and 19 otherwise, as the export writes them; the header has 21 names.
Any field that was quoted must read back whole (the model column is checked
against the fixture's model with a comma, quotes, & and <>).
"""
import csv
import sys

path, layout = sys.argv[1], sys.argv[2]
with open(path, newline="") as f:
    rows = list(csv.reader(f))

errors = []
header, data = rows[0], rows[1:]
if not data:
    errors.append("no data rows")
expected_header = 21 if layout == "soho" else 15
if len(header) != expected_header:
    errors.append(f"header has {len(header)} columns, not {expected_header}")
for n, row in enumerate(data, start=2):
    if layout == "soho":
        firmware = tuple(int(x) for x in row[18].split(".")) if len(row) > 18 else ()
        timed = row[9] == "COPY+COMPARE" and firmware >= (2, 36, 2)
        want = 21 if timed else 19
    else:
        want = 15
    if len(row) != want:
        errors.append(f"line {n}: {len(row)} columns, not {want}: {row}")
models = [row[header.index("model")] for row in data]
if layout != "clear" and 'R&D <TEST>, "REV 2"' not in models:
    errors.append(f"quoted model not read back whole: {models}")

for e in errors:
    print(f"{path}: {e}", file=sys.stderr)
print(f"{path}: {len(data)} rows, columns {sorted({len(r) for r in data})}")
sys.exit(1 if errors else 0)
