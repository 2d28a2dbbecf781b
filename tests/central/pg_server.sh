#!/usr/bin/env bash
# A PostgreSQL server of its own for a test, in a folder: initdb, a Unix
# socket in the folder and a loopback port, password logins only.
#
#   pg_server.sh start DIR    prints "PORT"; the superuser is kt42r, a
#                             password file for libpq in DIR/pgpass, the
#                             socket folder's name in DIR/socket_dir,
#                             database kt42r
#   pg_server.sh start DIR tls
#                             the same with TLS on and TCP logins over TLS
#                             only: a test CA of its own signs the server's
#                             certificate (for 127.0.0.1 and localhost);
#                             DIR/ca.crt is that CA's, DIR/other-ca.crt
#                             another CA's that did not sign it
#   pg_server.sh restart DIR  starts the stopped server again, same port
#   pg_server.sh kill DIR     stops it hard (pg_ctl stop -m immediate)
#   pg_server.sh stop DIR     stops it and removes its data
#
# PostgreSQL refuses to run as root: as root the server runs as "nobody".
# Its data and socket live in a folder of their own under /tmp (as another
# user, under $TMPDIR), which nobody can reach whatever DIR's parents allow.
# Exit 77 when the server programs are not installed.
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
server() { cat "$dir/socket_dir"; }
ctl() {
  as_server "$bin/pg_ctl" -D "$(server)/data" -l "$(server)/server.log" "$@"
}
start_server() {
  local port tls=""
  port="$(cat "$dir/port")"
  [[ -f $(server)/server.crt ]] &&
    tls="-c ssl=on -c ssl_cert_file=$(server)/server.crt -c ssl_key_file=$(server)/server.key"
  ctl -w -t 60 -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$(server) $tls" \
    start >/dev/null
}
# A CA (NAME.crt, NAME.key in folder) that signs itself, for ten days.
make_ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 10 -subj "/CN=kt42r test $2" \
    -keyout "$1/$2.key" -out "$1/$2.crt" 2>/dev/null
}
# The server's key and certificate, signed by the test CA; TCP logins must
# come over TLS.
make_tls() {
  local srv="$1"
  make_ca "$dir" ca
  make_ca "$dir" other-ca
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$srv/server.key" \
    -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName = IP:127.0.0.1, DNS:localhost\n' >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 10 -extfile "$dir/server.ext" -out "$srv/server.crt" 2>/dev/null
  sed -i 's/^host /hostssl /' "$srv/data/pg_hba.conf"
}
case "$cmd" in
start)
  mkdir -p "$dir"
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' \
    >"$dir/port"
  # As root the server's user must reach it: /tmp, whatever TMPDIR says.
  base="${TMPDIR:-/tmp}"
  if [[ "$(id -u)" == 0 ]]; then base=/tmp; fi
  srv="$(mktemp -d "$base/kt42r-pg.XXXXXX")"
  chmod 755 "$srv"
  echo "$srv" >"$dir/socket_dir"
  echo "kt42r-test-$RANDOM$RANDOM" >"$srv/password"
  if [[ "$(id -u)" == 0 ]]; then chown -R nobody:nogroup "$srv"; fi
  as_server "$bin/initdb" -D "$srv/data" -U kt42r -E UTF8 --locale=C.UTF-8 \
    --auth-local=scram-sha-256 --auth-host=scram-sha-256 --pwfile="$srv/password" >"$dir/initdb.log"
  if [[ ${3:-} == tls ]]; then
    make_tls "$srv"
    # The server reads its key only when no one else may.
    chmod 600 "$srv/server.key"
    if [[ "$(id -u)" == 0 ]]; then chown nobody:nogroup "$srv/server.key" "$srv/server.crt"; fi
  fi
  start_server
  port="$(cat "$dir/port")"
  # libpq refuses a password file that others may read.
  umask 077
  printf '*:*:*:kt42r:%s\n' "$(cat "$srv/password")" >"$dir/pgpass"
  PGPASSFILE="$dir/pgpass" "$bin/createdb" -h "$srv" -p "$port" -U kt42r kt42r
  echo "$port"
  ;;
restart) start_server ;;
kill) ctl -m immediate stop >/dev/null ;;
stop)
  ctl -m fast stop >/dev/null || true
  rm -rf "$(server)"
  ;;
*) echo "usage: pg_server.sh start DIR [tls] | restart|kill|stop DIR" >&2; exit 2 ;;
esac
