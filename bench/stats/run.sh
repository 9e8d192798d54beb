#!/usr/bin/env bash
# seven_category_count, pivot_100k. Peerless: no other program does these counts. The school
# accounts come from a private MariaDB of its own.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}

source "$ROOT/bench/private-db.sh"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
${BENCH_WRAP:-} "$BUILD/bench/stats/bench_stats"
