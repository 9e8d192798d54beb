#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "workspace/core/ExportResult.h"

namespace office {
class ExcelWorkbook;
}

namespace workspace {

// One sheet in the layout of the table exports: the title in A1, merged over the columns and in
// 20-point type; the column names centred in row 2, which is 30 points high; the rows from
// row 3 on; thin lines around and inside the block from A2 down to `borderLastRow`.
struct TableSheet {
    QString name;
    QString title;
    QStringList header;               // sheet column 1 first
    std::vector<QStringList> rows;    // sheet row 3 first, each with the header's columns
    std::vector<bool> textColumns;    // from sheet column 1: "@" format, so that digits stay text
    int borderLastRow = 0;            // last sheet row of the borders; 0 for the last row written
};

// Which export columns keep the text format: township and school, and every data column whose
// keyword is not "数值". `dataColumnTypes` are the keywords of the data columns, the first data
// column first; `columnCount` counts the exported columns (township and school included).
std::vector<bool> ExportTextColumns(const QStringList& dataColumnTypes, int columnCount);

// Writes `sheet` into the current sheet of `wb`. `progress` is told after each row with the
// rows of every sheet counted from `doneBefore`. Returns Failed when the workbook failed (its
// ErrorText() says why) and Cancelled when `progress` asked to stop.
ExportOutcome WriteTableSheet(office::ExcelWorkbook& wb, const TableSheet& sheet, const ExportProgressFn& progress,
                              qint64 doneBefore = 0, qint64 total = 0);

// Builds a workbook with `build` (which returns how it went) and saves it as .xlsx at `path`.
// The workbook is saved under a temporary name in the same folder and renamed at the end, so a
// cancelled or failed export leaves nothing under `path` and a file already there untouched.
// `stillWanted`, asked once the file is saved and before it takes the name, can cancel it still.
ExportResult SaveWorkbookFile(const QString& path, const std::function<ExportOutcome(office::ExcelWorkbook&)>& build,
                              const std::function<bool()>& stillWanted = {});

// The table exports: `sheets` in the order they are made (each later one goes in front of the
// one before and ends up active, so a workbook of two opens on the second made).
ExportResult WriteTableWorkbook(const QString& path, const std::vector<TableSheet>& sheets,
                                const ExportProgressFn& progress = {});

}  // namespace workspace
