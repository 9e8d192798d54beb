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

source "$ROOT/bench/private-db.sh"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
TARNWELL_BENCH_CLIENT="$CLIENT" \
  ${BENCH_WRAP:-} "$BUILD/bench/summary/bench_summary"
