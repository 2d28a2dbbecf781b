#!/usr/bin/env bash
# Portal search under load: N records (default 1 000 000) of 20 stations
# with 10 machines each in a central database of a PostgreSQL server
# started here, then C concurrent clients (default 50) searching random
# serials through the portal's API (GET /api/v1/drives?serial=..., one
# connection per request), against the same statement run by pgbench with
# as many clients (libpq's extended protocol, as the portal sends it).
# Meanwhile the 20 stations beat with their 10 machines' live state every
# 2 s, as the monitors do (kt42r-bench-state; --no-state leaves that out).
# Prints p50/p95 of both, the portal's CPU time and its peak memory, and
# the stations' beats.
#
#   scripts/bench-portal.sh [--records N] [--clients C] [--requests R] [--scratch DIR] [--no-state]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
records=1000000
clients=50
requests=200
scratch="${TMPDIR:-/tmp}/kt42r-bench-portal"
no_state=0
bench_parse records clients requests scratch no-state! -- "$@"
bench_need "$build/apps/kt42r-central" "$build/apps/kt42r-portal" "$build/bench/kt42r-bench-state"
bench_pg_start "$scratch"
url="postgresql://kt42r@127.0.0.1:$port/kt42r"
psql+=(-d kt42r -v ON_ERROR_STOP=1)

"$build/apps/kt42r-central" init "$url" >/dev/null
# Serials SN00000001..; the record bytes are a duplicator's zeros (the
# portal decodes them all the same).
"${psql[@]}" <<SQL
INSERT INTO stations (name) SELECT 'station ' || s FROM generate_series(1, 20) s;
INSERT INTO machines (machine_id, kind, model, firmware, nickname, info, station)
  SELECT 'M' || lpad(m::text, 3, '0'), 'duplicator', 'QP4810', 'v2.36.8', '', decode(repeat('00', 1168), 'hex'),
         'station ' || ((m - 1) / 10 + 1)
  FROM generate_series(1, 200) m;
INSERT INTO records (machine_id, record_no, record, station, started_at, port, job_code, job, result,
                     drive_model, drive_serial, total_sectors, sector_size)
  SELECT 'M' || lpad((i % 200 + 1)::text, 3, '0'), i / 200, decode(repeat('00', 256), 'hex'),
         'station ' || ((i % 200) / 10 + 1), timestamp '2025-01-01' + i * interval '30 seconds',
         i % 8 + 1, 1, 'copy', (i % 13 = 0)::int, 'MODEL ' || (i % 40), 'SN' || lpad(i::text, 8, '0'),
         976773168, 512
  FROM generate_series(1, $records) i;
ANALYZE;
SQL
"$build/apps/kt42r-portal" user add bench manager "$url" <<<"bench password 1" >/dev/null
token="$("$build/apps/kt42r-portal" token add bench "$url" 2>/dev/null)"

"$build/apps/kt42r-portal" serve --pages "$url" --accounts "$url" --listen 127.0.0.1:0 >"$scratch/portal.out" &
portal_pid=$!
for _ in $(seq 100); do grep -q listening "$scratch/portal.out" && break; sleep 0.1; done
base="$(awk '{print $3}' "$scratch/portal.out")"

if ((no_state == 0)); then
  # Ten minutes at most; stopped (and its figures printed) after the searches.
  "$build/bench/kt42r-bench-state" "$url" 20 10 8 600 >"$scratch/state.out" &
  state_pid=$!
fi

# The portal's statement for one serial (portal/drive_query.cpp,
# drive_page_query with a serial and limit 100: 101 rows asked).
cat >"$scratch/search.sql" <<'SQL'
\set n random(1, :records)
SELECT r.machine_id, r.generation, r.record_no, r.station, date_trunc('second', r.received_at)::text, encode(r.record, 'hex'), coalesce(m.kind, '') FROM records r LEFT JOIN machines m ON m.machine_id = r.machine_id WHERE true AND r.drive_serial LIKE 'SN' || lpad(:n::text, 8, '0') || '%' ORDER BY r.machine_id, r.generation, r.record_no LIMIT 101;
SQL
(cd "$scratch" && "$bin/pgbench" -n -h "$socket" -p "$port" -U kt42r -M extended -c "$clients" -j 2 \
  -t "$requests" -D records="$records" -f search.sql --log --log-prefix=pgbench kt42r >/dev/null)

python3 - "$base" "$token" "$clients" "$requests" "$records" "$portal_pid" "$scratch" <<'PY'
import glob, http.client, random, statistics, sys, threading, time, urllib.parse
from bench_common import run_seconds, stop
base, token, clients, requests, records, pid, scratch = sys.argv[1:]
clients, requests, records, pid = int(clients), int(requests), int(records), int(pid)
host = urllib.parse.urlparse(base)
times, failures = [], []

def client(seed):
    rnd = random.Random(seed)
    for _ in range(requests):
        serial = f"SN{rnd.randint(1, records):08d}"
        c = http.client.HTTPConnection(host.hostname, host.port, timeout=60)
        start = time.perf_counter()
        c.request("GET", "/api/v1/drives?serial=" + serial, headers={"Authorization": "Bearer " + token})
        r = c.getresponse()
        body = r.read()
        took = time.perf_counter() - start
        c.close()
        if r.status != 200 or b'"items":[]' in body:
            failures.append(r.status)
        times.append(took)

cpu0 = run_seconds(pid)
wall0 = time.perf_counter()
threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
for t in threads: t.start()
for t in threads: t.join()
wall = time.perf_counter() - wall0
cpu = run_seconds(pid) - cpu0
peak = [l.split()[1] for l in open(f"/proc/{pid}/status") if l.startswith("VmHWM")][0]
q = lambda v, p: statistics.quantiles(v, n=100)[p - 1] * 1000
pgb = [int(l.split()[2]) / 1e6 for f in glob.glob(f"{scratch}/pgbench*") for l in open(f)]
print(f"{clients} clients x {requests} searches of a random serial among {records} records")
print(f"portal API: p50 {q(times, 50):.1f} ms, p95 {q(times, 95):.1f} ms, {len(times) / wall:.0f} searches/s, "
      f"{len(failures)} failed")
print(f"pgbench, the same statement: p50 {q(pgb, 50):.1f} ms, p95 {q(pgb, 95):.1f} ms ({len(pgb)} runs)")
print(f"portal: {cpu:.1f} s CPU in {wall:.1f} s ({100 * cpu / wall:.0f}% of one core), peak RSS {peak} KB")
PY
kill "$portal_pid"
wait "$portal_pid" || true
if ((no_state == 0)); then
  kill "$state_pid"
  wait "$state_pid" || true
  cat "$scratch/state.out"
fi
