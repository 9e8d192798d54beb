#pragma once

#include <QStringList>

#include "workspace/ReportCleaning.h"

class CGridCtrl;

namespace workspace {

// What reporting does to the main grid before anything goes to the server.

// Removes the characters a report does not send from every data cell (colours stay, nothing is
// marked modified) and drops the rows left with fewer than three filled cells.
void CleanGridForReport(CGridCtrl& grid);

// Marks red every cell holding a character that has no GBK form and returns one log line for
// each, naming its row and column (`columnNames` as the grid's header holds them).
QStringList MarkCellsWithoutGbkForm(CGridCtrl& grid, const QStringList& columnNames);

// Counts the red and green cells of the data rows and brings the last of them into view.
int ShowMarkedCells(CGridCtrl& grid);

// A copy of the texts of columns 1 to N−1 of every data row.
ReportRows SnapshotReportRows(const CGridCtrl& grid);

}  // namespace workspace
