#!/usr/bin/env bash
# Workbook benchmarks, one run each on the same files:
#   xlsx_write_100k  100,000 x 20 written through ExcelWorkbook vs bare libxlsxwriter (and openpyxl)
#   xlsx_read_500k   a 500,000 x 4 registry read vs unzip -p (and xlsx2csv, openpyxl read-only)
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BIN="${BUILD:?BUILD names the release build folder}/bench/office"
PY=/usr/bin/python3
WRITE_ROWS=${OFFICE_WRITE_ROWS:-100000}
READ_ROWS=${OFFICE_READ_ROWS:-500000}

for peer in unzip xlsx2csv; do
  command -v "$peer" >/dev/null || { echo "office bench: peer $peer is missing" >&2; exit 1; }
done
"$PY" -c 'import openpyxl' 2>/dev/null || { echo "office bench: peer openpyxl is missing" >&2; exit 1; }
for exe in office_bench_write office_bench_write_bare office_bench_read office_bench_cells office_bench_registry; do
  [ -x "$BIN/$exe" ] || { echo "office bench: $BIN/$exe is not built" >&2; exit 1; }
done

TMP=$(mktemp -d /tmp/tarnwell-office-bench.XXXXXX)
trap 'rm -rf "$TMP"' EXIT

measure() { "$PY" "$HERE/measure.py" "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
line() { echo "$1: ours=$2 peer=$3 ratio=$(ratio "$2" "$3")${4:-}"; }

# Writing.
read -r ours ours_kb < <(measure "$BIN/office_bench_write" "$TMP/ours.xlsx" "$WRITE_ROWS")
read -r bare bare_kb < <(measure "$BIN/office_bench_write_bare" "$TMP/bare.xlsx" "$WRITE_ROWS")
"$BIN/office_bench_cells" "$WRITE_ROWS" > "$TMP/cells.tsv"
read -r opx _ < <(measure "$PY" "$HERE/write_openpyxl.py" "$TMP/cells.tsv" "$TMP/openpyxl.xlsx")
line xlsx_write_100k "$ours" "$bare" \
  " ours_peak_mb=$((ours_kb / 1024)) peer_peak_mb=$((bare_kb / 1024)) peak_ratio=$(ratio "$ours_kb" "$bare_kb")"
line xlsx_write_100k_openpyxl "$ours" "$opx"

# Reading.
"$BIN/office_bench_registry" "$TMP/registry.xlsx" "$READ_ROWS"
cat "$TMP/registry.xlsx" > /dev/null
read -r ours _ < <(measure "$BIN/office_bench_read" "$TMP/registry.xlsx")
read -r unz _ < <(measure unzip -p "$TMP/registry.xlsx" xl/worksheets/sheet1.xml xl/sharedStrings.xml)
read -r x2c _ < <(measure xlsx2csv "$TMP/registry.xlsx")
read -r opr _ < <(measure "$PY" "$HERE/read_openpyxl.py" "$TMP/registry.xlsx")
line xlsx_read_500k "$ours" "$unz"
line xlsx_read_500k_xlsx2csv "$ours" "$x2c"
line xlsx_read_500k_openpyxl "$ours" "$opr"
