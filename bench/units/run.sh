#!/usr/bin/env bash
# report_5k_unit, town_summary_view and unit_login_guesses. Starts a private MariaDB of its own
# and gives it unit accounts (sql/setup/units.sql, run as its root); the peer of the report is the
# mariadb command-line client sending the same statements to the base table.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
CLIENT=$(command -v mariadb || command -v mysql || true)
if [ -z "$CLIENT" ]; then
  echo "report_5k_unit: the mariadb client (the peer) is missing" >&2
  exit 1
fi

source "$ROOT/bench/private-db.sh"
root_sql() { "$CLIENT" --no-defaults -uroot --socket="$DBDIR/sock" --default-character-set=utf8mb4 "$@"; }
root_sql tarnwell -e "
  INSERT INTO tows_account VALUES ('城关镇','town-bench-pw'),('河口镇','river-bench-pw');
  INSERT INTO school_account VALUES ('城关镇','城关第一小学','school-bench-pw'),('城关镇','县职业中专','vocational-pw'),
    ('河口镇','河口小学','river-school-pw');"
root_sql --init-command="SET @county_password='county-bench-pw', @directory_password='directory-bench-pw'" \
  tarnwell < "$ROOT/sql/setup/units.sql"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
TARNWELL_BENCH_CLIENT="$CLIENT" TARNWELL_BENCH_TMP="$DBDIR" ${BENCH_WRAP:-} "$BUILD/bench/units/bench_units"
