#pragma once

#include <QStringList>

#include "workspace/core/ReportCleaning.h"

class CGridCtrl;
namespace grid {
class GridTextSnapshot;
}

namespace workspace {

// What reporting does to the main grid before anything goes to the server.

// Removes the characters a report does not send from every data cell (colours stay, nothing is
// marked modified) and drops the rows left with fewer than three filled cells.
void CleanGridForReport(CGridCtrl& grid);

// Marks red every cell holding a character that has no GBK form and returns one log line for
// each, naming its row and column (`columnNames` as the grid's header holds them). In columns
// without a check of their own (`keywords` as for the column checks) this is the only red
// mark, so there a red cell that is now sendable turns white again.
QStringList MarkCellsWithoutGbkForm(CGridCtrl& grid, const QStringList& columnNames, const QStringList& keywords);

// Counts the red and green cells of the data rows and brings the last of them into view.
int ShowMarkedCells(CGridCtrl& grid);

// True when `columnNames` (every field, `id` first) describes the grid: one name per grid
// column, and header cell j holding name j.
bool ColumnsMatchGrid(const CGridCtrl& grid, const QStringList& columnNames);

// A copy of the texts of columns 1 to N−1 of every data row.
ReportRows SnapshotReportRows(const CGridCtrl& grid);
// The same from a snapshot of the grid's texts (CGridCtrl::TextSnapshot); any thread.
ReportRows ReportRowsOf(const grid::GridTextSnapshot& snapshot);

}  // namespace workspace
