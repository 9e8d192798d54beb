/*
 * Writes the field names into the grid's header row and the loaded school rows into its data rows,
 * putting the township and school in columns 1 and 2 and making those cells read-only.
 * ShowTableHeader sets the column count that the fill functions then stay within. The fills only
 * write rows the grid already has.
 */
#include "workspace/GridLoading.h"

#include "grid/CGridCtrl.h"
#include "workspace/core/SchoolRows.h"

namespace workspace {

namespace {

// Centred both ways on one line, cut with an ellipsis.
constexpr uint32_t kHeaderFormat = grid::DT_CENTER | grid::DT_VCENTER | grid::DT_WORDBREAK | grid::DT_SINGLELINE | grid::DT_END_ELLIPSIS;

// Sets the read-only bit on columns 1 and 2 of the row and keeps each cell's other state bits. A
// column the grid does not have is skipped.
void MakeUnitCellsReadOnly(CGridCtrl& grid, int row)
{
    for (int c = 1; c <= 2 && c < grid.Columns(); ++c)
        grid.SetCellState(row, c, grid.CellState(row, c) | grid::CELL_READONLY);
}

}  // namespace

void ShowTableHeader(CGridCtrl& grid, const QStringList& fieldNames)
{
    grid.SetColumns(static_cast<int>(fieldNames.size()));
    for (int j = 1; j < fieldNames.size(); ++j) {
        GridItem item;
        item.row = 0;
        item.col = j;
        item.mask = grid::ITEM_TEXT | grid::ITEM_TEXTCOLOR | grid::ITEM_FORMAT;
        item.text = fieldNames.at(j);
        item.textClr = GridRgb(0, 0, 0);
        item.format = kHeaderFormat;
        grid.ApplyItem(item);
        // Each header cell keeps its other state bits and loses only the fixed-row bit.
        grid.SetCellState(0, j, grid.CellState(0, j) & ~grid::CELL_FIXEDROW);
    }
}

void FillSchoolRows(CGridCtrl& grid, const SchoolRowSet& rows, const QString& town, const QString& school)
{
    grid.SetAllowDraw(false);
    // Rows beyond the grid's data rows are ignored. For example, 10 rows in a grid of 6 rows (the
    // header plus 5) fill rows 1 to 5.
    const int n = std::min(static_cast<int>(rows.rows.size()), grid.Rows() - 1);
    for (int r = 1; r <= n; ++r) {
        // The field loop below runs after this one, so where a row's fields reach columns 1 and 2,
        // their values replace these.
        grid.SetCellText(r, 1, town);
        grid.SetCellText(r, 2, school);
    }
    for (int k = 1; k <= n; ++k) {
        const QStringList& fields = rows.rows[static_cast<size_t>(k - 1)];
        for (int j = 1; j < rows.fieldCount && j < grid.Columns(); ++j)
            grid.SetCellText(k, j, fields.value(j));
        grid.SetCellText(k, 0, QString::number(k));
        MakeUnitCellsReadOnly(grid, k);
    }
    grid.SetAllowDraw(true);
    grid.viewport()->update();
}

void FillUnitColumns(CGridCtrl& grid, const QString& town, const QString& school)
{
    for (int r = 1; r < grid.Rows(); ++r) {
        grid.SetCellText(r, 1, town);
        grid.SetCellText(r, 2, school);
        MakeUnitCellsReadOnly(grid, r);
    }
    grid.viewport()->update();
}

}  // namespace workspace
