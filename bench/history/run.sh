#!/usr/bin/env bash
# report_5k_history: a school replaces its 5,000 rows of 20 columns beside another school's
# 5,000, through the program's report, in a database that keeps history (the rows before copied
# by the server in one statement) against the same report in one that keeps none. Beside it,
# report_5k_rowtriggers: the other way of keeping them, a trigger copying each deleted row.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
BIN="$BUILD/bench/history/bench_history"
CLIENT=$(command -v mariadb || command -v mysql)

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
source "$ROOT/bench/private-db.sh"

root_sql() { "$CLIENT" --no-defaults -uroot --socket="$DBDIR/sock" --default-character-set=utf8mb4 "$@"; }
for db in tarnwell_plain tarnwell_rowtrig; do
  root_sql -e "CREATE DATABASE \`$db\` DEFAULT CHARACTER SET gbk;
    GRANT ALL PRIVILEGES ON \`$db\`.* TO '$TARNWELL_DB_USER'@'127.0.0.1';"
  root_sql "$db" < "$ROOT/sql/schema.sql"
done
root_sql tarnwell < "$ROOT/sql/migrations/030-history.sql"

${BENCH_WRAP:-} "$BIN"
