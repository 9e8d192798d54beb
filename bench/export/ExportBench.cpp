// Grid → file on a county summary's size: the Excel and CSV exports as the main window runs
// them (copy of the grid texts, then the writer), a plain fwrite loop writing the same CSV
// bytes, and printing 10,000 rows to PDF.
//   export_bench xlsx OUT ROWS | csv OUT ROWS | fwrite IN OUT | pdf OUT ROWS
// Each prints the seconds of its timed part (and pages= for pdf).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchData.h"
#include "grid/CGridCtrl.h"
#include "grid/GridCellStore.h"
#include "workspace/GridExport.h"
#include "workspace/core/CsvExport.h"
#include "workspace/core/WorkbookExport.h"

using namespace benchdata;

namespace {

// The benchmark table in a grid as a summary leaves it: header row, row numbers in column 0.
void Fill(CGridCtrl& grid, int rows)
{
    grid.SetRows(rows + 1);
    grid.SetColumns(kColumns + 1);
    grid.SetFixedRows(1);
    grid.SetFixedColumns(1);
    for (int c = 1; c <= kColumns; ++c)
        grid.SetCellText(0, c, QString::fromStdString(Header(c)));
    for (int r = 1; r <= rows; ++r) {
        grid.SetCellText(r, 0, QString::number(r));
        for (int c = 1; c <= kColumns; ++c)
            grid.SetCellText(r, c, QString::fromStdString(Cell(r, c)));
    }
}

int Fail(const QString& error)
{
    std::fprintf(stderr, "export_bench: %s\n", qPrintable(error));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4)
        return Fail(QStringLiteral("usage: export_bench xlsx|csv|pdf OUT ROWS | fwrite IN OUT"));
    const QString mode = QString::fromLatin1(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);

    if (mode == QLatin1String("fwrite")) {
        // The floor: the same bytes, one fwrite per line.
        QFile in(out);
        if (!in.open(QIODevice::ReadOnly))
            return Fail(in.errorString());
        const QByteArray bytes = in.readAll();
        std::vector<std::pair<const char*, size_t>> lines;
        for (qsizetype at = 0; at < bytes.size();) {
            qsizetype end = bytes.indexOf('\n', at);
            end = end < 0 ? bytes.size() : end + 1;
            lines.emplace_back(bytes.constData() + at, size_t(end - at));
            at = end;
        }
        QElapsedTimer timer;
        timer.start();
        FILE* f = std::fopen(argv[3], "wb");
        if (!f)
            return Fail(QString::fromLocal8Bit(std::strerror(errno)));
        for (const auto& [data, size] : lines)
            std::fwrite(data, 1, size, f);
        if (std::fclose(f) != 0)
            return Fail(QStringLiteral("fclose failed"));
        std::printf("%.4f\n", timer.nsecsElapsed() / 1e9);
        return 0;
    }

    const int rows = std::atoi(argv[3]);
    CGridCtrl grid;
    Fill(grid, rows);
    QElapsedTimer timer;
    timer.start();
    if (mode == QLatin1String("xlsx")) {
        workspace::TableSheet sheet;
        sheet.name = QStringLiteral("sheet1");
        sheet.title = QString::fromStdString(Title());
        // What the window does before the task starts: take a snapshot.
        const grid::GridTextSnapshot snapshot = grid.TextSnapshot();
        const double ui = timer.nsecsElapsed() / 1e9;
        std::vector<QStringList> texts = workspace::SnapshotRowTexts(snapshot, 1);
        sheet.header = texts.front();
        texts.erase(texts.begin());
        sheet.rows = std::move(texts);
        sheet.textColumns.assign(kColumns, true);
        sheet.textColumns[kNumberColumn - 1] = false;
        const workspace::ExportResult r = workspace::WriteTableWorkbook(out, {sheet});
        if (!r.Done())
            return Fail(r.error);
        std::printf("%.4f %.6f\n", timer.nsecsElapsed() / 1e9, ui);
    } else if (mode == QLatin1String("csv")) {
        QByteArray bytes;
        QString error;
        const grid::GridTextSnapshot snapshot = grid.TextSnapshot();
        const double ui = timer.nsecsElapsed() / 1e9;
        if (!workspace::SnapshotCsvBytes(snapshot, 1, &bytes, &error))
            return Fail(error);
        const workspace::ExportResult r = workspace::WriteCsvBytes(out, bytes);
        if (!r.Done())
            return Fail(r.error);
        std::printf("%.4f %.6f\n", timer.nsecsElapsed() / 1e9, ui);
    } else if (mode == QLatin1String("pdf")) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        timer.restart();
        const int pages = grid.PrintPages(printer);
        if (pages <= 0)
            return Fail(QStringLiteral("printing failed"));
        std::printf("%.4f %d\n", timer.nsecsElapsed() / 1e9, pages);
    } else {
        return Fail(QStringLiteral("unknown mode"));
    }
    return 0;
}
