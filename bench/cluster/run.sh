#!/usr/bin/env bash
# report_concurrent_50: 50 reporters, 200 rows each, at the same moment into one table, against
# a private single server and against a private three-node cluster (reporters spread over the
# nodes). ratio = cluster / single server.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
BIN="$BUILD/bench/cluster/bench_concurrent"
REPORTERS=${TARNWELL_BENCH_REPORTERS:-50}
ROWS=${TARNWELL_BENCH_ROWS:-200}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

source "$ROOT/bench/private-db.sh"
single=$("$BIN" "$REPORTERS" "$ROWS")
stop_private_db

CLUSTER_DIR=$(mktemp -d /tmp/tarnwell-bench-cluster.XXXXXX)
CLUSTER_BASE=$((21000 + ($$ % 400) * 10))
stop_cluster() {
  "$ROOT/scripts/cluster" stop --dir "$CLUSTER_DIR" --base-port "$CLUSTER_BASE" >/dev/null 2>&1 || true
  rm -rf "$CLUSTER_DIR"
}
trap stop_cluster EXIT INT TERM
"$ROOT/scripts/cluster" start --dir "$CLUSTER_DIR" --base-port "$CLUSTER_BASE" >/dev/null
unset TARNWELL_DB_HOST TARNWELL_DB_PORT
cluster=$(TARNWELL_DB_HOSTS="127.0.0.1:$((CLUSTER_BASE + 1)),127.0.0.1:$((CLUSTER_BASE + 2)),127.0.0.1:$((CLUSTER_BASE + 3))" \
  "$BIN" "$REPORTERS" "$ROWS")

# Each program prints: seconds, reruns, slowest single report (seconds).
read -r s rs ss <<<"$single"
read -r c rc sc <<<"$cluster"
echo "report_concurrent_50: ours=$c peer=$s ratio=$(awk -v a="$c" -v b="$s" 'BEGIN{printf "%.2f", a/b}') single=$s cluster=$c retries_single=$rs retries_cluster=$rc slowest_single=$ss slowest_cluster=$sc"
