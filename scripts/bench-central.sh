#!/usr/bin/env bash
# Central catch-up: a log of N records (default 1 000 000) sent by the
# central sender into an empty central database, against the floor of
# loading the same rows with COPY through psql into another empty one
# (the same schema, so the same indexes). Both run against one server,
# started here (tests/central/pg_server.sh), one after the other, R times.
#
#   scripts/bench-central.sh [--records N] [--runs R] [--batch B] [--scratch DIR]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
records=1000000
runs=3
batch=5000
scratch="${TMPDIR:-/tmp}/kt42r-bench-central"
bench_parse records runs batch scratch -- "$@"
bench_need "$build/bench/kt42r-bench-biglog" "$build/bench/kt42r-bench-central" "$build/apps/kt42r-central"
bench_pg_start "$scratch"

"$build/bench/kt42r-bench-biglog" --workdir "$scratch/work" --records "$records" --id BIG01 >/dev/null
columns="$("$build/bench/kt42r-bench-central" rows "$scratch/work" BIG01 "$scratch/rows.txt")"

ratios=()
for ((run = 0; run < runs; run++)); do
  for db in floor catchup; do
    "${psql[@]}" -d kt42r -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db"
    "$build/apps/kt42r-central" init "postgresql://kt42r@127.0.0.1:$port/$db" >/dev/null
  done
  start=$(date +%s.%N)
  "${psql[@]}" -d floor -c "\\copy records ($columns) FROM '$scratch/rows.txt'"
  floor=$(python3 -c "print($(date +%s.%N) - $start)")
  rm -rf "$scratch/work/CENTRAL"
  read -r took stored < <("$build/bench/kt42r-bench-central" catchup "$scratch/work" BIG01 \
    "postgresql://kt42r@127.0.0.1:$port/catchup" "$batch")
  count=$("${psql[@]}" -d catchup -At -c "SELECT count(*) FROM records")
  ratio=$(python3 -c "print(f'{$took / $floor:.2f}')")
  ratios+=("$ratio")
  printf 'run %d: COPY through psql %.2f s, catch-up %.2f s (%s stored, %s rows), %sx\n' \
    "$run" "$floor" "$took" "$stored" "$count" "$ratio"
done
python3 -c 'import sys; from bench_common import spread; print("catch-up against the COPY floor: median", spread([float(r) for r in sys.argv[1:]]) + "x")' "${ratios[@]}"
