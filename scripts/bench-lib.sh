# Sourced by the scripts/bench-*.sh: what every benchmark script shares.
#   $root, $build     the checkout and its build folder (KT42R_BUILD_DIR)
#   bench_parse NAME... -- "$@"
#       Options: each NAME is an option's name, "records" for "--records
#       VALUE", "window!" for a flag "--window" (0 or 1); the variable is
#       the name with '-' as '_' (--keep-cores-busy: $keep_cores_busy).
#       The caller sets the defaults first. What follows a "--" among the
#       arguments is left in the array bench_rest.
#   bench_need PATH...   ends the script when a program is not built
#   bench_pg_start DIR
#       Empties DIR and starts a PostgreSQL server of its own in DIR/pg
#       (tests/central/pg_server.sh), stopped with DIR removed on exit; sets
#       $bin (the server's programs), $port, $socket, $PGPASSFILE and the
#       array $psql (quiet psql as the server's superuser).
#   bench_timed RESULTS LABEL FILE COMMAND...
#       Runs COMMAND under /usr/bin/time and appends to RESULTS the line
#       "LABEL elapsed user system peak-RSS-KB bytes-of-FILE" (elapsed in
#       seconds to the millisecond).
# The Python parts import bench_common (scripts/bench_common.py) for the
# medians and spreads, the scheduler's CPU time and the helper processes.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KT42R_BUILD_DIR:-$root/build}"
export PYTHONPATH="$root/scripts${PYTHONPATH:+:$PYTHONPATH}"

bench_parse() {
  local -a names=()
  while (($#)) && [[ $1 != -- ]]; do names+=("$1"); shift; done
  (($#)) && shift
  local usage="usage: $0" s
  for s in "${names[@]}"; do
    if [[ $s == *! ]]; then usage+=" [--${s%!}]"; else usage+=" [--$s ${s^^}]"; fi
  done
  bench_rest=()
  while (($#)); do
    local arg="$1" found=""
    shift
    if [[ $arg == -- ]]; then bench_rest=("$@"); break; fi
    for s in "${names[@]}"; do
      local name="${s%!}"
      [[ $arg == "--$name" ]] || continue
      found=1
      if [[ $s == *! ]]; then
        printf -v "${name//-/_}" 1
      else
        (($#)) || { echo "$usage" >&2; exit 2; }
        printf -v "${name//-/_}" '%s' "$1"
        shift
      fi
    done
    [[ -n $found ]] || { echo "$usage" >&2; exit 2; }
  done
}

bench_need() {
  local p
  for p in "$@"; do
    [[ -x $p ]] || { echo "missing $p: build first" >&2; exit 1; }
  done
}

bench_pg_start() {
  bench_pg_dir="$1"
  bin="${KT42R_PG_BIN:-/usr/lib/postgresql/15/bin}"
  bench_pg="$root/tests/central/pg_server.sh"
  rm -rf "$bench_pg_dir"
  mkdir -p "$bench_pg_dir"
  trap '"$bench_pg" stop "$bench_pg_dir/pg" >/dev/null 2>&1 || true; rm -rf "$bench_pg_dir"' EXIT
  port="$("$bench_pg" start "$bench_pg_dir/pg")"
  export PGPASSFILE="$bench_pg_dir/pg/pgpass"
  export PGOPTIONS="-c client_min_messages=warning"
  socket="$(cat "$bench_pg_dir/pg/socket_dir")"
  psql=("$bin/psql" -q -h "$socket" -p "$port" -U kt42r)
}

bench_timed() {
  local results="$1" label="$2" file="$3" start end us
  shift 3
  rm -f "$file"
  # Elapsed to the millisecond from the shell's clock around it (time's own
  # %e has hundredths only, a seventh of a fast floor; reading the clock
  # starts no process); user, system and RSS from time.
  start=${EPOCHREALTIME/[.,]/}
  /usr/bin/time -o "$results.time" -f "%U %S %M" "$@" >/dev/null
  end=${EPOCHREALTIME/[.,]/}
  us=$((end - start))
  echo "$label $((us / 1000000)).$(printf %03d $((us / 1000 % 1000))) $(tail -1 "$results.time") $(stat -c %s "$file")" \
    >>"$results"
}
