/*
 * Gets the main grid ready for reporting: it cleans the cell texts and drops thin rows, marks
 * cells that have no GBK form, counts the red and green marks, and copies the data rows out.
 * Header row 0 and row-number column 0 are never part of the data. Reads go through a single
 * TextSnapshot as views, and a text is copied only when it is written back or marked.
 */
#include "workspace/ReportGrid.h"

#include "grid/CGridCellBase.h"
#include "grid/CGridCtrl.h"
#include "gridstore/GridCellStore.h"
#include "workspace/GridChecks.h"

namespace workspace {

void CleanGridForReport(CGridCtrl& grid)
{
    const int cols = grid.Columns();
    // Columns below 2 have no data column, so nothing happens.
    if (cols < 2)
        return;
    std::vector<int> dropped;
    // Read in place through a snapshot: most cells hold nothing to remove and are left alone.
    const grid::GridTextSnapshot texts = grid.TextSnapshot();
    std::vector<QStringView> row(size_t(cols - 1));
    std::vector<QString> cleaned;
    // Rows are walked bottom-up, so `dropped` is in descending order. The removal waits until
    // after the loop, so row numbers stay valid while it runs.
    for (int r = grid.Rows() - 1; r >= 1; --r) {
        // A cell counts as filled when CleaningNeedOf says it is not empty. A row with fewer than
        // kMinFilledCells such cells is dropped.
        int filled = 0;
        bool changes = false;
        for (int c = 1; c < cols; ++c) {
            const QStringView text = texts.TextView(r, c);
            const CleaningNeed need = CleaningNeedOf(text);
            changes = changes || need.changes;
            if (!need.empty)
                ++filled;
        }
        if (filled < kMinFilledCells) {
            dropped.push_back(r);
            continue;
        }
        if (!changes)
            continue;
        // The row's texts go back in one go, as the cells' own text setter would put them:
        // colours stay and nothing counts as modified. The grid is repainted once at the end.
        cleaned.clear();
        // Reserving keeps `cleaned` from reallocating while `row` holds views of its strings.
        // Those views stay valid until FillRow has taken them.
        cleaned.reserve(size_t(cols - 1));
        for (int c = 1; c < cols; ++c) {
            const QStringView text = texts.TextView(r, c);
            if (CleaningNeedOf(text).changes) {
                cleaned.push_back(CleanReportText(text.toString()));
                row[size_t(c - 1)] = cleaned.back();
            } else {
                row[size_t(c - 1)] = text;
            }
        }
        grid.FillRow(r, 1, row.data(), cols - 1);
    }
    if (!dropped.empty())
        grid.RemoveRows(dropped);
    grid.viewport()->update();
}

QStringList MarkCellsWithoutGbkForm(CGridCtrl& grid, const QStringList& columnNames, const QStringList& keywords)
{
    QStringList lines;
    std::vector<bool> unchecked(static_cast<size_t>(std::max(grid.Columns(), 0)));
    for (int c = 1; c < grid.Columns(); ++c)
        unchecked[static_cast<size_t>(c)] = c < 3 || RuleFor(keywords.value(c - 3)).kind == ColumnKind::Plain;
    // Read in place: a cell is copied out only when it is marked.
    const grid::GridTextSnapshot texts = grid.TextSnapshot();
    for (int r = 1; r < grid.Rows(); ++r) {
        for (int c = 1; c < grid.Columns(); ++c) {
            const QStringView text = texts.TextView(r, c);
            const QString bad = FirstCharWithoutGbkForm(text);
            // A sendable text in a checked column is left alone, since its red may come from that
            // column's own check. In an unchecked column, a red mark is cleared.
            if (bad.isEmpty()) {
                if (!unchecked[static_cast<size_t>(c)])
                    continue;
                const CGridCellBase* cell = grid.CellAt(r, c);
                if (cell && cell->GetBackClr() == MarkError)
                    MarkCell(grid, r, c, text.toString(), CellMark::Clear);
                continue;
            }
            MarkCell(grid, r, c, text.toString(), CellMark::Error);
            // One line is added per marked cell, in row-major order. The row number is the grid's,
            // and the column name comes from `columnNames`.
            lines << QStringLiteral("【第%1行\"%2\"列的字符\"%3\"无法上报,请改用其他字符.】")
                         .arg(r)
                         .arg(columnNames.value(c), bad);
        }
    }
    return lines;
}

// "Last" means last in row-major order. With marks at (2,5) and (7,1), row 7 column 1 is brought
// into view. With no marks, 0 is returned and nothing scrolls.
int ShowMarkedCells(CGridCtrl& grid)
{
    int count = 0;
    CellPos last;
    for (int r = 1; r < grid.Rows(); ++r) {
        for (int c = 1; c < grid.Columns(); ++c) {
            const CGridCellBase* cell = grid.CellAt(r, c);
            if (!cell)
                continue;
            const GridColor back = cell->GetBackClr();
            if (back == MarkError || back == MarkDuplicate) {
                ++count;
                last = CellPos{r, c};
            }
        }
    }
    // Bringing each marked cell into view in turn ends with the last one in view.
    if (last.IsValid())
        grid.EnsureCellVisible(last.row, last.col);
    return count;
}

// Entry i of the result is grid row i+1, without column 0. A snapshot that holds only the header
// gives no rows.
ReportRows ReportRowsOf(const grid::GridTextSnapshot& snapshot)
{
    ReportRows rows;
    rows.reserve(static_cast<size_t>(std::max(snapshot.Rows() - 1, 0)));
    for (int r = 1; r < snapshot.Rows(); ++r) {
        QStringList row;
        row.reserve(std::max(snapshot.Columns() - 1, 0));
        for (int c = 1; c < snapshot.Columns(); ++c)
            row << snapshot.Text(r, c);
        rows.push_back(std::move(row));
    }
    return rows;
}

ReportRows SnapshotReportRows(const CGridCtrl& grid)
{
    return ReportRowsOf(grid.TextSnapshot());
}

// Name 0 is not compared. For example, {"id","a","b"} matches a 3-column grid whose header holds
// "a" and "b" in columns 1 and 2.
bool ColumnsMatchGrid(const CGridCtrl& grid, const QStringList& columnNames)
{
    if (columnNames.size() < 2 || columnNames.size() != grid.Columns())
        return false;
    for (int j = 1; j < grid.Columns(); ++j)
        if (grid.CellText(0, j) != columnNames.at(j))
            return false;
    return true;
}

}  // namespace workspace
