#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "workspace/core/ExportResult.h"

class CGridCtrl;
class QWidget;
namespace grid {
class GridTextSnapshot;
}

namespace workspace {

// The texts of grid rows `firstRow` to the last, each from column `firstColumn` to the last.
// UI thread; the copy is what a task may read while the user goes on with the grid.
std::vector<QStringList> GridRowTexts(const CGridCtrl& grid, int firstColumn, int firstRow = 0);
// The same from a snapshot of a grid's texts (CGridCtrl::TextSnapshot); any thread, so that a
// task makes its copy itself and the window does not wait for it.
std::vector<QStringList> SnapshotRowTexts(const grid::GridTextSnapshot& snapshot, int firstColumn, int firstRow = 0);

using ExportWork = std::function<ExportResult(const ExportProgressFn& progress)>;
using ExportDone = std::function<void(const ExportResult& result)>;

// Runs `work` on a task while a progress dialog over `parent` (window-modal, shown once the
// work takes a moment) tells how many rows are done; its Cancel button makes `progress` answer
// false. `done` runs on the UI thread when the work has ended. UI thread.
void RunExportTask(QWidget* parent, ExportWork work, ExportDone done);

// A grid to a workbook in the table layout: sheet "sheet1", `title` merged over A1, grid row 0
// (centred) in row 2, rows 1 to the last from row 3 on, grid columns 1 to the last in sheet
// columns A on, bordered; `textColumns` (from grid column 1) keep the text format. UI thread;
// the writing runs on a task behind a progress dialog.
void ExportGridToExcel(QWidget* parent, const CGridCtrl& grid, const QString& title,
                       const std::vector<bool>& textColumns, const QString& path, ExportDone done);

// Every row of a snapshot (CGridCtrl::TextSnapshot), columns `firstColumn` to the last, to a
// CSV file (see WriteCsvLines); any thread.
ExportResult WriteSnapshotCsv(const QString& path, const grid::GridTextSnapshot& snapshot, int firstColumn,
                              const ExportProgressFn& progress = {});

// Asks where a CSV export goes, offering today's date as the name; the chosen path with
// ".csv" where it lacks one, or an empty text when the user cancelled.
QString AskCsvExportPath();

// A grid to a CSV file: every row, columns `firstColumn` to the last (see WriteSnapshotCsv).
// UI thread; the writing runs on a task behind a progress dialog.
void ExportGridToCsv(QWidget* parent, const CGridCtrl& grid, int firstColumn, const QString& path,
                     ExportDone done);

// The household amount merge of a grid's rows (see MergeAmountRows) to a workbook of two sheets
// in the table layout: "分离出的数据" (the rows folded away) first and active, "金额合并的数据"
// (one row per household, with its total) second; every column but the amount column keeps the
// text format; the borders of both reach the grid's row count + 1. Columns are grid columns.
void ExportAmountMerge(QWidget* parent, const CGridCtrl& grid, const QString& title, int idColumn,
                       int amountColumn, const QString& path, ExportDone done);

// Called on the writing thread at every progress report; tests hold an export there.
void SetExportProgressObserver(std::function<void(qint64 done, qint64 total)> observer);

}  // namespace workspace
