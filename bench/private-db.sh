# Sourced by a bench's run.sh: starts a private MariaDB on a free loopback port in a temporary
# folder, stops it on every way out, and exports the TARNWELL_DB_* settings the programs read.
# Needs ROOT (the project folder); sets DBDIR and PORT.
DBDIR=$(mktemp -d /tmp/tarnwell-bench-db.XXXXXX)
PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
stop_private_db() {
  "$ROOT/scripts/db" stop --port "$PORT" --dir "$DBDIR" >/dev/null 2>&1 || true
  rm -rf "$DBDIR"
}
trap stop_private_db EXIT INT TERM
TARNWELL_DB_NAME=tarnwell "$ROOT/scripts/db" start --port "$PORT" --dir "$DBDIR" >/dev/null
export TARNWELL_DB_HOST=127.0.0.1 TARNWELL_DB_PORT=$PORT TARNWELL_DB_NAME=tarnwell \
  TARNWELL_DB_USER=tarnwell TARNWELL_DB_PASSWORD=tarnwell-demo
