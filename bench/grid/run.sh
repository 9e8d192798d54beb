#!/usr/bin/env bash
# Grid scenarios: fill, snapshot, repaint, paste, sort and row heights on a 100,000-row grid,
# and LibreOffice Calc headless opening the same 100,000 x 20 table as the peer of the fill's
# bytes per cell (calc_cells_100k: Calc's peak over its peak for a 10-row file, per cell).
set -euo pipefail

BIN="${BUILD:?BUILD names the release build folder}/bench/grid/bench_grid"
[ -x "$BIN" ] || { echo "grid bench: $BIN is not built" >&2; exit 1; }
command -v soffice >/dev/null || { echo "grid bench: soffice (LibreOffice) is missing" >&2; exit 1; }
TMP=$(mktemp -d /tmp/tarnwell-grid-bench.XXXXXX)
trap 'rm -rf "$TMP"' EXIT
export QT_QPA_PLATFORM=offscreen

out=$("$BIN")
echo "$out"
ours=$(sed -n 's/^grid_fill: .*bytes_per_cell=\([0-9.]*\).*/\1/p' <<<"$out")

# The same table as a workbook, made once by Calc itself; then Calc opens each workbook (and
# saves it as CSV, which reads every cell) while its peak memory is taken.
office() { soffice --headless "-env:UserInstallation=file://$TMP/profile" "$@"; }
for rows in 10 100000; do
  "$BIN" table "$TMP/t$rows.csv" "$rows"
  office --convert-to xlsx --outdir "$TMP/xlsx" "$TMP/t$rows.csv" >/dev/null 2>&1
  [ -s "$TMP/xlsx/t$rows.xlsx" ] || { echo "grid bench: Calc made no workbook of $rows rows" >&2; exit 1; }
done
peak() {  # kilobytes
  /usr/bin/time -f '%M' -o "$TMP/peak" bash -c "soffice --headless -env:UserInstallation=file://$TMP/profile \
    --convert-to csv --outdir $TMP/back $1 >/dev/null 2>&1"
  tail -1 "$TMP/peak"
}
start=$(date +%s.%N)
big=$(peak "$TMP/xlsx/t100000.xlsx")
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.4f", b - a }')
small=$(peak "$TMP/xlsx/t10.xlsx")
[ -s "$TMP/back/t100000.csv" ] || { echo "grid bench: Calc did not open the workbook" >&2; exit 1; }
peer=$(awk -v b="$big" -v s="$small" 'BEGIN { printf "%.1f", (b - s) * 1024 / (100000 * 20) }')
echo "calc_cells_100k: ours=$ours peer=$peer ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }') unit=bytes_per_cell calc_open=$seconds"
