#!/usr/bin/env bash
# A PostgreSQL server of its own for a test, in a folder: initdb, a Unix
# socket in the folder and a loopback port, password logins only.
#
#   pg_server.sh start DIR    prints "PORT"; the superuser is kt42r, its
#                             password is in DIR/password, a password file
#                             for libpq in DIR/pgpass, database kt42r
#   pg_server.sh restart DIR  starts the stopped server again, same port
#   pg_server.sh kill DIR     stops it hard (pg_ctl stop -m immediate)
#   pg_server.sh stop DIR     stops it and keeps the folder
#
# PostgreSQL refuses to run as root: as root the server runs as "nobody",
# which then owns DIR. Exit 77 when the server programs are not installed.
set -euo pipefail
cmd="$1"
dir="$2"
bin="${KT42R_PG_BIN:-/usr/lib/postgresql/15/bin}"
if [[ ! -x "$bin/initdb" || ! -x "$bin/pg_ctl" ]]; then
  echo "PostgreSQL server programs not found in $bin (Debian: postgresql-15)" >&2
  exit 77
fi
as_server() {
  if [[ "$(id -u)" == 0 ]]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- env HOME="$dir" "$@"
  else
    "$@"
  fi
}
ctl() {
  as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" "$@"
}
start_server() {
  local port
  port="$(cat "$dir/port")"
  ctl -w -t 60 -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir" start >/dev/null
}
case "$cmd" in
start)
  mkdir -p "$dir"
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' \
    >"$dir/port"
  echo "kt42r-test-$RANDOM$RANDOM" >"$dir/password"
  if [[ "$(id -u)" == 0 ]]; then chown -R nobody:nogroup "$dir"; fi
  as_server "$bin/initdb" -D "$dir/data" -U kt42r -E UTF8 --locale=C.UTF-8 \
    --auth-local=scram-sha-256 --auth-host=scram-sha-256 --pwfile="$dir/password" >"$dir/initdb.log"
  start_server
  port="$(cat "$dir/port")"
  # libpq refuses a password file that others may read.
  umask 077
  printf '*:*:*:kt42r:%s\n' "$(cat "$dir/password")" >"$dir/pgpass"
  PGPASSFILE="$dir/pgpass" "$bin/createdb" -h "$dir" -p "$port" -U kt42r kt42r
  echo "$port"
  ;;
restart) start_server ;;
kill) ctl -m immediate stop >/dev/null ;;
stop) ctl -m fast stop >/dev/null ;;
*) echo "usage: pg_server.sh start|restart|kill|stop DIR" >&2; exit 2 ;;
esac
