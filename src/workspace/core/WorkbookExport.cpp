/*
 * Writes table sheets into an Excel workbook in a fixed layout and saves it through a temporary
 * file that takes the target name only at the end. WriteTableWorkbook sums the rows of all sheets
 * and has SaveWorkbookFile create the workbook. It then writes each sheet with WriteTableSheet,
 * which reports progress against that sum and can end the build as Failed or Cancelled.
 * SaveWorkbookFile saves and commits only while the outcome is still Done, and quits Excel
 * whatever the outcome.
 */
#include "workspace/core/WorkbookExport.h"

#include <algorithm>

#include "office/ExcelWorkbook.h"
#include "workspace/core/ExportTemp.h"

namespace workspace {

namespace {

// Workbook errors and the progress callback are checked once per 256 rows, so a failure or cancel
// is noticed within 255 more rows.
constexpr qint64 kProgressEvery = 256;

}  // namespace

std::vector<bool> ExportTextColumns(const QStringList& dataColumnTypes, int columnCount)
{
    // Columns 0 and 1 (township, school) stay text. Column i takes keyword i−2, and a missing
    // keyword reads as empty and so stays text. Keywords {"数值","文本"} with 4 columns give {true,
    // true, false, true}, and a negative count gives an empty vector.
    std::vector<bool> text(size_t(std::max(columnCount, 0)), true);
    for (int i = 2; i < columnCount; ++i)
        text[size_t(i)] = dataColumnTypes.value(i - 2) != QStringLiteral("数值");
    return text;
}

ExportOutcome WriteTableSheet(office::ExcelWorkbook& wb, const TableSheet& sheet, const ExportProgressFn& progress,
                              qint64 doneBefore, qint64 total)
{
    const int columns = int(sheet.header.size());
    const int lastColumn = std::max(columns, 1);
    // Used alone with no total, the sheet's own rows are the whole: 0 done before and 500 rows
    // give a total of 500.
    if (total <= 0)
        total = doneBefore + qint64(sheet.rows.size());
    // At least one column is merged, so a sheet without a header still gets its title cell.
    wb.MergeTitleRow(lastColumn);
    wb.WriteCell(sheet.title, 0, 1);
    wb.SetTitleFont();
    // The merged title is centred over the table.
    wb.CenterCell(0, 1);
    for (int c = 1; c <= columns; ++c) {
        wb.SetHeaderRowHeight(30.0f);
        wb.WriteCell(sheet.header.at(c - 1), 1, c);
        wb.CenterCell(1, c);
    }
    for (qint64 k = 0; k < qint64(sheet.rows.size()); ++k) {
        if (k % kProgressEvery == 0) {
            if (wb.HasError())
                return ExportOutcome::Failed;
            if (progress && !progress(doneBefore + k, total))
                return ExportOutcome::Cancelled;
        }
        const QStringList& row = sheet.rows[size_t(k)];
        // Rows are counted from 0 in these calls: title 0, header 1, data from 2.
        const int rowIndex = int(k) + 2;
        for (int c = 1; c <= columns; ++c) {
            // Columns beyond `textColumns` get no text format.
            if (size_t(c - 1) < sheet.textColumns.size() && sheet.textColumns[size_t(c - 1)])
                wb.SetTextFormat(rowIndex, c);
            wb.WriteCell(row.value(c - 1), rowIndex, c);
        }
    }
    // With no explicit last row, 10 data rows give 12.
    const int lastRow = sheet.borderLastRow > 0 ? sheet.borderLastRow : int(sheet.rows.size()) + 2;
    if (columns > 0)
        wb.DrawTableBorders(lastRow, lastColumn);
    if (wb.HasError())
        return ExportOutcome::Failed;
    if (progress && !progress(doneBefore + qint64(sheet.rows.size()), total))
        return ExportOutcome::Cancelled;
    return ExportOutcome::Done;
}

ExportResult SaveWorkbookFile(const QString& path, const std::function<ExportOutcome(office::ExcelWorkbook&)>& build,
                              const std::function<bool()>& stillWanted)
{
    ExportResult result;
    ExportTempFile temp(path);
    if (!temp.Ok()) {
        result.outcome = ExportOutcome::Failed;
        result.notCreated = true;
        result.error = temp.ErrorText();
        return result;
    }
    office::ExcelWorkbook wb;
    wb.CreateWorkbook(temp.Path());
    result.outcome = build(wb);
    // Only a Done build is saved, and a failed save turns the outcome into Failed.
    if (result.outcome == ExportOutcome::Done && !wb.SaveAndClose())
        result.outcome = ExportOutcome::Failed;
    if (result.outcome == ExportOutcome::Failed)
        result.error = wb.ErrorText().replace(temp.Path(), path);
    // Excel is quit on every path once the workbook was created, before the file is committed.
    wb.QuitExcel();
    // Asked only after a successful save; a false answer means Commit is never called.
    if (result.outcome == ExportOutcome::Done && stillWanted && !stillWanted())
        result.outcome = ExportOutcome::Cancelled;
    if (result.outcome == ExportOutcome::Done && !temp.Commit()) {
        result.outcome = ExportOutcome::Failed;
        result.error = temp.ErrorText();
    }
    return result;
}

ExportResult WriteTableWorkbook(const QString& path, const std::vector<TableSheet>& sheets,
                                const ExportProgressFn& progress)
{
    qint64 total = 0;
    for (const TableSheet& s : sheets)
        total += qint64(s.rows.size());
    return SaveWorkbookFile(path, [&](office::ExcelWorkbook& wb) {
        qint64 done = 0;
        for (const TableSheet& s : sheets) {
            wb.UseSheet(s.name);
            wb.SelectFirstSheet();
            const ExportOutcome outcome = WriteTableSheet(wb, s, progress, done, total);
            if (outcome != ExportOutcome::Done)
                return outcome;
            done += qint64(s.rows.size());
        }
        return wb.HasError() ? ExportOutcome::Failed : ExportOutcome::Done;
    }, [&] { return !progress || progress(total, total); });
}

}  // namespace workspace
