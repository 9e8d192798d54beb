#!/usr/bin/env bash
# registry_import_500k: a 500,000-row registry workbook to committed rows, against the sum of
#   unzip -p (the floor of reading the workbook) and the mariadb client loading the same rows
#   from a SQL file; with the import's peak memory.
# registry_compare_10k_500k: 10,000 students against that registry, from the compare button to
#   the filled grid (first run reads the registry; the cached line is a second run).
# Starts a private MariaDB of its own.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
PY=/usr/bin/python3
ROWS=${REGISTRY_ROWS:-500000}
STUDENTS=${REGISTRY_STUDENTS:-10000}
CLIENT=$(command -v mariadb || true)
[ -n "$CLIENT" ] || { echo "registry_import_500k: the mariadb client (the peer) is missing" >&2; exit 1; }
command -v unzip >/dev/null || { echo "registry_import_500k: the peer unzip is missing" >&2; exit 1; }
for exe in "$BUILD/bench/registry/bench_registry" "$BUILD/bench/office/office_bench_registry"; do
  [ -x "$exe" ] || { echo "registry bench: $exe is not built" >&2; exit 1; }
done

source "$ROOT/bench/private-db.sh"
TMP=$(mktemp -d /tmp/tarnwell-registry-bench.XXXXXX)
trap 'rm -rf "$TMP"; stop_private_db' EXIT INT TERM
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

measure() { "$PY" "$ROOT/bench/office/measure.py" "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

"$BUILD/bench/office/office_bench_registry" "$TMP/registry.xlsx" "$ROWS"
"$BUILD/bench/registry/bench_registry" sql "$TMP/registry.xlsx" "$TMP/registry.sql"
cat "$TMP/registry.xlsx" "$TMP/registry.sql" > /dev/null

read -r ours peak_mb inserted < <("$BUILD/bench/registry/bench_registry" import "$TMP/registry.xlsx")
[ "$inserted" = "$ROWS" ] || { echo "registry_import_500k: $inserted rows committed, not $ROWS" >&2; exit 1; }
read -r unz _ < <(measure unzip -p "$TMP/registry.xlsx" xl/worksheets/sheet1.xml xl/sharedStrings.xml)
# The client compresses as the program's sessions do (their connection options require it).
read -r load _ < <(measure sh -c "\"$CLIENT\" --no-defaults --compress -h \"$TARNWELL_DB_HOST\" -P \"$TARNWELL_DB_PORT\" \
  -u \"$TARNWELL_DB_USER\" -p\"$TARNWELL_DB_PASSWORD\" --default-character-set=gbk \"$TARNWELL_DB_NAME\" < \"$TMP/registry.sql\"")
peer=$(awk -v a="$unz" -v b="$load" 'BEGIN { printf "%.3f", a + b }')
echo "registry_import_500k: ours=$ours peer=$peer ratio=$(ratio "$ours" "$peer") peak_mb=$peak_mb unzip=$unz mariadb=$load"

read -r first cached cpeak < <("$BUILD/bench/registry/bench_registry" compare "$STUDENTS")
echo "registry_compare_10k_500k: ours=$first peak_mb=$cpeak"
echo "registry_compare_10k_500k_cached: ours=$cached"
