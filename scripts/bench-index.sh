#!/usr/bin/env bash
# The search index on a big log: building it from nothing against the floor
# of inserting the same rows into the same schema in one transaction with
# plain SQLite, and an exact and a partial serial lookup through it against
# the naive way (every log data file read, every serial compared), and the
# cost of noticing any change: an up-to-date index caught up again.
#
#   scripts/bench-index.sh [--records N] [--runs R] [--scratch DIR]
# Uses ${KT42R_BUILD_DIR:-build}/bench/{kt42r-bench-biglog,kt42r-bench-index}.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
records=1000000
runs=3
scratch="${TMPDIR:-/tmp}/kt42r-bench-index"
bench_parse records runs scratch -- "$@"
biglog="$build/bench/kt42r-bench-biglog"
bench="$build/bench/kt42r-bench-index"
bench_need "$biglog" "$bench"
rm -rf "$scratch"
"$biglog" --workdir "$scratch" --records "$records" >/dev/null

python3 - "$bench" "$scratch" "$runs" <<'PY'
import re, subprocess, sys
from bench_common import spread
bench, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def seconds(mode):
    out = subprocess.run([bench, mode, work], check=True, capture_output=True, text=True).stdout
    return float(re.search(r"([0-9.]+) s", out).group(1)), out.strip()
builds, floors, ratios = [], [], []
for run in range(runs):
    f, fo = seconds("floor")
    b, bo = seconds("build")
    floors.append(f); builds.append(b); ratios.append(b / f)
    print(f"run {run + 1}: {bo}; {fo}; build / floor {b / f:.2f}")
print(f"build {spread(builds)} s, floor {spread(floors)} s, "
      f"build / floor {spread(ratios)}")
print(subprocess.run([bench, "lookup", work, str(max(runs, 3))], check=True, capture_output=True,
                     text=True).stdout.strip())
print(subprocess.run([bench, "check", work, str(max(runs, 5))], check=True, capture_output=True,
                     text=True).stdout.strip())
PY
rm -rf "$scratch"
