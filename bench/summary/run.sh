#!/usr/bin/env bash
# county_summary_100k, find_100k, keep_duplicates_100k. Starts a private MariaDB of its own; the
# peer of the summary is the mariadb command-line client running the same statement.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
CLIENT=$(command -v mariadb || true)
if [ -z "$CLIENT" ]; then
  echo "county_summary_100k: the mariadb client (the peer) is missing" >&2
  exit 1
fi

DBDIR=$(mktemp -d /tmp/tarnwell-bench-summary.XXXXXX)
PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
cleanup() {
  "$ROOT/scripts/db" stop --port "$PORT" --dir "$DBDIR" >/dev/null 2>&1 || true
  rm -rf "$DBDIR"
}
trap cleanup EXIT INT TERM
TARNWELL_DB_NAME=tarnwell "$ROOT/scripts/db" start --port "$PORT" --dir "$DBDIR" >/dev/null

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
TARNWELL_DB_HOST=127.0.0.1 TARNWELL_DB_PORT=$PORT TARNWELL_DB_NAME=tarnwell \
TARNWELL_DB_USER=tarnwell TARNWELL_DB_PASSWORD=tarnwell-demo TARNWELL_BENCH_CLIENT="$CLIENT" \
  ${BENCH_WRAP:-} "$BUILD/bench/summary/bench_summary"
