#pragma once

#include <QStringList>
#include <vector>

#include "workspace/core/ExportResult.h"

namespace office {
class ExcelWorkbook;
}

namespace stats {

// Writes the seven-category table into a freshly created workbook: "sheet1" with the title
// "七类统计表" in A1 (20-point), row 2 (30 points high, centred) with the categories, row 3
// with "乡镇", "学校" and the grades, the schools from row 4; grid cell (r, c) goes to sheet row
// r + 2, column c + 1. `texts` holds the table row by row. `progress` hears after each row and
// may stop the export. Failed when the workbook failed (its ErrorText() says why).
workspace::ExportOutcome WriteStatisticsSheet(office::ExcelWorkbook& wb, const std::vector<QStringList>& texts,
                                              const workspace::ExportProgressFn& progress = {});

}  // namespace stats
