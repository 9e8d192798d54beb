/*
 * Writes the seven-category table into the workbook's sheet1: the title, then a centred header row
 * from the first text row, then every text row one column to the right. The workbook is checked
 * for an error before each row, and progress is reported after it.
 */
#include "stats/core/StatisticsSheet.h"

#include "office/ExcelWorkbook.h"
#include "stats/core/CategoryCount.h"

namespace stats {

using workspace::ExportOutcome;

ExportOutcome WriteStatisticsSheet(office::ExcelWorkbook& wb, const std::vector<QStringList>& texts,
                                   const workspace::ExportProgressFn& progress)
{
    wb.UseSheet(QStringLiteral("sheet1"));
    wb.SelectFirstSheet();
    wb.WriteCell(QStringLiteral("七类统计表"), 0, 1);
    wb.SetTitleFont();
    const int lastColumn = kStatsColumns - 1;
    wb.CenterCell(0, lastColumn);
    // An empty table still gets its header cells, each one empty, because value() returns an empty
    // text past the end of the list.
    const QStringList header = texts.empty() ? QStringList() : texts.front();
    wb.SetHeaderRowHeight(30);
    for (int i = 1; i <= lastColumn; ++i) {
        wb.WriteCell(header.value(i), 1, i);
        wb.CenterCell(1, i);
    }
    // Every cell once more, one column to the right: row 2 ends up holding the categories.
    const qint64 total = qint64(texts.size());
    for (size_t r = 0; r < texts.size(); ++r) {
        if (wb.HasError())
            return ExportOutcome::Failed;
        for (int c = 0; c < texts[r].size(); ++c)
            wb.WriteCell(texts[r][c], int(r) + 1, c + 1);
        // A false answer from progress stops the export, leaving the rows written so far.
        if (progress && !progress(qint64(r) + 1, total))
            return ExportOutcome::Cancelled;
    }
    return wb.HasError() ? ExportOutcome::Failed : ExportOutcome::Done;
}

}  // namespace stats
