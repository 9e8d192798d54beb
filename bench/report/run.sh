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
source "$ROOT/bench/private-db.sh"

# BENCH_WRAP, when set, runs the program under another (a profiler such as "perf record").
TARNWELL_BENCH_CLIENT="$CLIENT" \
TARNWELL_BENCH_TMP="$DBDIR" ${BENCH_WRAP:-} "$BIN"
