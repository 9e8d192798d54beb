#include "workspace/ReportGrid.h"

#include "grid/CGridCellBase.h"
#include "grid/CGridCtrl.h"
#include "grid/GridCellStore.h"
#include "workspace/GridChecks.h"

namespace workspace {

void CleanGridForReport(CGridCtrl& grid)
{
    const int cols = grid.Columns();
    std::vector<int> dropped;
    for (int r = grid.Rows() - 1; r >= 1; --r) {
        int filled = 0;
        for (int c = 1; c < cols; ++c) {
            CGridCellBase* cell = grid.CellAt(r, c);
            if (!cell)
                continue;
            const QString text = cell->GetText();
            const QString cleaned = CleanReportText(text);
            // Straight into the cell: colours stay and nothing counts as modified. The grid is
            // repainted once at the end rather than cell by cell.
            if (cleaned.size() != text.size())
                cell->SetText(cleaned);
            if (!cleaned.isEmpty())
                ++filled;
        }
        if (filled < kMinFilledCells)
            dropped.push_back(r);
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
    for (int r = 1; r < grid.Rows(); ++r) {
        for (int c = 1; c < grid.Columns(); ++c) {
            const QString text = grid.CellText(r, c);
            const QString bad = FirstCharWithoutGbkForm(text);
            if (bad.isEmpty()) {
                const CGridCellBase* cell = grid.CellAt(r, c);
                if (unchecked[static_cast<size_t>(c)] && cell && cell->GetBackClr() == MarkError)
                    MarkCell(grid, r, c, text, CellMark::Clear);
                continue;
            }
            MarkCell(grid, r, c, text, CellMark::Error);
            lines << QStringLiteral("【第%1行\"%2\"列的字符\"%3\"无法上报,请改用其他字符.】")
                         .arg(r)
                         .arg(columnNames.value(c), bad);
        }
    }
    return lines;
}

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
