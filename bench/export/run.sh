#!/usr/bin/env bash
# Export scenarios on a 100,000 x 20 county summary in a grid:
#   export_xlsx_100k  grid -> saved .xlsx   vs the bare libxlsxwriter program writing the same cells
#   export_csv_100k   grid -> saved .csv    vs one fwrite loop writing the same bytes
#   print_pdf_10k     10,000 rows -> PDF    (no peer; pages= and the UI thread's longest block)
#   print_pdf_100k    100,000 rows -> PDF on landscape paper, 1,000+ pages (the same)
#   preview_first_page_100k  print command -> first page shown in the preview (no peer)
set -euo pipefail

BIN="${BUILD:?BUILD names the release build folder}/bench"
ROWS=${EXPORT_ROWS:-100000}
PRINT_ROWS=${PRINT_ROWS:-10000}
for exe in export/export_bench office/office_bench_write_bare; do
  [ -x "$BIN/$exe" ] || { echo "export bench: $BIN/$exe is not built" >&2; exit 1; }
done
TMP=$(mktemp -d /tmp/tarnwell-export-bench.XXXXXX)
trap 'rm -rf "$TMP"' EXIT
export QT_QPA_PLATFORM=offscreen

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
wall() { local s; s=$(date +%s.%N); "$@" >/dev/null; awk -v a="$s" -v b="$(date +%s.%N)" 'BEGIN { printf "%.4f", b - a }'; }

# ui= is the time the window spends before the export's task starts (taking a snapshot).
read -r ours ui < <("$BIN/export/export_bench" xlsx "$TMP/ours.xlsx" "$ROWS")
peer=$(wall "$BIN/office/office_bench_write_bare" "$TMP/bare.xlsx" "$ROWS")
echo "export_xlsx_100k: ours=$ours peer=$peer ratio=$(ratio "$ours" "$peer") ui=$ui"

read -r ours ui < <("$BIN/export/export_bench" csv "$TMP/ours.csv" "$ROWS")
peer=$("$BIN/export/export_bench" fwrite "$TMP/ours.csv" "$TMP/peer.csv")
cmp -s "$TMP/ours.csv" "$TMP/peer.csv" || { echo "export bench: fwrite peer wrote other bytes" >&2; exit 1; }
echo "export_csv_100k: ours=$ours peer=$peer ratio=$(ratio "$ours" "$peer") ui=$ui"

read -r ours pages block < <("$BIN/export/export_bench" pdf "$TMP/print.pdf" "$PRINT_ROWS")
echo "print_pdf_10k: ours=$ours pages=$pages ui_block_max=$block"
read -r ours pages block < <("$BIN/export/export_bench" pdf "$TMP/print.pdf" "$ROWS" landscape)
echo "print_pdf_100k: ours=$ours pages=$pages ui_block_max=$block"
read -r ours pages < <("$BIN/export/export_bench" preview - "$ROWS")
echo "preview_first_page_100k: ours=$ours pages=$pages"
