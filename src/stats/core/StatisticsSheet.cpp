#include "stats/core/StatisticsSheet.h"

#include "office/ExcelWorkbook.h"
#include "stats/core/CategoryCount.h"

namespace stats {

bool WriteStatisticsSheet(office::ExcelWorkbook& wb, const std::vector<QStringList>& texts)
{
    wb.UseSheet(QStringLiteral("sheet1"));
    wb.SelectFirstSheet();
    wb.WriteCell(QStringLiteral("七类统计表"), 0, 1);
    wb.SetTitleFont();
    const int lastColumn = kStatsColumns - 1;
    wb.CenterCell(0, lastColumn);
    const QStringList header = texts.empty() ? QStringList() : texts.front();
    wb.SetHeaderRowHeight(30);
    for (int i = 1; i <= lastColumn; ++i) {
        wb.WriteCell(header.value(i), 1, i);
        wb.CenterCell(1, i);
    }
    // Every cell once more, one column to the right: row 2 ends up holding the categories.
    for (size_t r = 0; r < texts.size() && !wb.HasError(); ++r)
        for (int c = 0; c < texts[r].size(); ++c)
            wb.WriteCell(texts[r][c], int(r) + 1, c + 1);
    return !wb.HasError();
}

}  // namespace stats
