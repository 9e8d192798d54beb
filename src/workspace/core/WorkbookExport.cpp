#include "workspace/core/WorkbookExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "office/ExcelWorkbook.h"

namespace workspace {

namespace {

constexpr qint64 kProgressEvery = 256;

// A new, empty file beside `path` that nothing else uses; empty when none can be made.
QString CreateSiblingTemp(const QString& path, QString* error)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        if (file.exists())
            continue;
        *error = file.errorString();
        return QString();
    }
    *error = QStringLiteral("无法在“%1”中建立临时文件").arg(dir.path());
    return QString();
}

}  // namespace

std::vector<bool> ExportTextColumns(const QStringList& dataColumnTypes, int columnCount)
{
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
    if (total <= 0)
        total = doneBefore + qint64(sheet.rows.size());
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
        const int rowIndex = int(k) + 2;
        for (int c = 1; c <= columns; ++c) {
            if (size_t(c - 1) < sheet.textColumns.size() && sheet.textColumns[size_t(c - 1)])
                wb.SetTextFormat(rowIndex, c);
            wb.WriteCell(row.value(c - 1), rowIndex, c);
        }
    }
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
    QString error;
    const QString temp = CreateSiblingTemp(path, &error);
    if (temp.isEmpty()) {
        result.outcome = ExportOutcome::Failed;
        result.notCreated = true;
        result.error = error;
        return result;
    }
    office::ExcelWorkbook wb;
    wb.CreateWorkbook(temp);
    result.outcome = build(wb);
    if (result.outcome == ExportOutcome::Done && !wb.SaveAndClose())
        result.outcome = ExportOutcome::Failed;
    if (result.outcome == ExportOutcome::Failed)
        result.error = wb.ErrorText().replace(temp, path);
    wb.QuitExcel();
    if (result.outcome == ExportOutcome::Done && stillWanted && !stillWanted())
        result.outcome = ExportOutcome::Cancelled;
    if (result.outcome == ExportOutcome::Done) {
        // rename() replaces an existing file in one step: readers see the old file or the new one.
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
            result.outcome = ExportOutcome::Failed;
            result.error = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    if (!result.Done())
        QFile::remove(temp);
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
