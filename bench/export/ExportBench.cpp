// Grid → file on a county summary's size: the Excel and CSV exports as the main window runs
// them (copy of the grid texts, then the writer), a plain fwrite loop writing the same CSV
// bytes, printing to PDF and opening the print preview.
//   export_bench xlsx OUT ROWS | csv OUT ROWS | fwrite IN OUT | pdf OUT ROWS [landscape] | preview - ROWS
// Each prints the seconds of its timed part; pdf also the pages and the longest time the UI
// thread was kept from its events, preview the pages.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchData.h"
#include "app/PrintPreviewDlg.h"
#include "grid/CGridCtrl.h"
#include "gridprint/GridPrintDocument.h"
#include "gridstore/GridCellStore.h"
#include "platform/Prompter.h"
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

// Answers every question with yes.
class YesPrompter : public platform::Prompter {
public:
    void ShowMessage(const QString&, const QString&, platform::PromptIcon) override {}
    bool AskYesNo(const QString&, const QString&, platform::PromptIcon) override { return true; }
    QString AskSaveFile(const platform::FileRequest&) override { return {}; }
    QString AskOpenFile(const platform::FileRequest&) override { return {}; }
    bool AskPrint(QPrinter&) override { return true; }
};

// The longest time the UI thread went without handling its events while it lived.
class UiWatch {
public:
    UiWatch()
    {
        m_since.start();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = std::max(m_longest, m_since.elapsed());
            m_since.restart();
        });
        m_timer.start(5);
    }
    qint64 LongestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

int Fail(const QString& error)
{
    std::fprintf(stderr, "export_bench: %s\n", qPrintable(error));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "landscape") == 0))
        return Fail(QStringLiteral("usage: export_bench xlsx|csv|pdf|preview OUT ROWS [landscape] | fwrite IN OUT"));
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
        const grid::GridTextSnapshot snapshot = grid.TextSnapshot();
        const double ui = timer.nsecsElapsed() / 1e9;
        const workspace::ExportResult r = workspace::WriteSnapshotCsv(out, snapshot, 1);
        if (!r.Done())
            return Fail(r.error);
        std::printf("%.4f %.6f\n", timer.nsecsElapsed() / 1e9, ui);
    } else if (mode == QLatin1String("pdf")) {
        // As the print command runs it: pages one by one with progress, the question answered.
        YesPrompter yes;
        platform::SetPrompts(&yes);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        if (argc == 5)
            printer.setPageOrientation(QPageLayout::Landscape);
        grid::GridPrintDocument document(grid, QString());
        const int pages = document.Layout(printer);
        UiWatch watch;
        timer.restart();
        if (!document.Print(printer))
            return Fail(QStringLiteral("printing failed"));
        std::printf("%.4f %d %.4f\n", timer.nsecsElapsed() / 1e9, pages, watch.LongestMs() / 1e3);
    } else if (mode == QLatin1String("preview")) {
        // From the print command to the first page shown in the preview.
        QPrinter printer(QPrinter::HighResolution);
        grid::GridPrintDocument document(grid, QString());
        timer.restart();
        app::PrintPreviewDlg preview(printer, document);
        double shown = -1;
        QObject::connect(&preview, &app::PrintPreviewDlg::PageShown, &preview, [&] {
            if (shown < 0)
                shown = timer.nsecsElapsed() / 1e9;
        });
        preview.show();
        while (shown < 0)
            QCoreApplication::processEvents();
        std::printf("%.4f %d\n", shown, preview.PageCount());
    } else {
        return Fail(QStringLiteral("unknown mode"));
    }
    return 0;
}
