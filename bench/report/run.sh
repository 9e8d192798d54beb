#!/usr/bin/env bash
# report_5k and checks_20k. Starts a private MariaDB of its own; the peer of report_5k is the
# mariadb command-line client sending the same statements to the same server.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
BIN="$BUILD/bench/report/bench_report"
CLIENT=$(command -v mariadb || command -v mysql || true)
if [ -z "$CLIENT" ]; then
  echo "report_5k: the mariadb client (the peer) is missing" >&2
  exit 1
fi

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
DBDIR=$(mktemp -d /tmp/tarnwell-bench-report.XXXXXX)
PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
cleanup() {
  "$ROOT/scripts/db" stop --port "$PORT" --dir "$DBDIR" >/dev/null 2>&1 || true
  rm -rf "$DBDIR"
}
trap cleanup EXIT INT TERM
TARNWELL_DB_NAME=tarnwell "$ROOT/scripts/db" start --port "$PORT" --dir "$DBDIR" >/dev/null

# BENCH_WRAP, when set, runs the program under another (a profiler such as "perf record").
TARNWELL_DB_HOST=127.0.0.1 TARNWELL_DB_PORT=$PORT TARNWELL_DB_NAME=tarnwell \
TARNWELL_DB_USER=tarnwell TARNWELL_DB_PASSWORD=tarnwell-demo TARNWELL_BENCH_CLIENT="$CLIENT" \
TARNWELL_BENCH_TMP="$DBDIR" ${BENCH_WRAP:-} "$BIN"
