#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "gridprint/GridPrintDocument.h"

namespace {

// A grid as plain data: a header row and `rows` rows of three columns, each 20 pixels high.
class TableSource : public grid::GridPrintSource {
public:
    explicit TableSource(int rows) : m_rows(rows) {}
    ~TableSource() override = default;

    // Called as each page starts printing; kept outside the source, which it may delete.
    const std::function<void(int page)>* onPage = nullptr;

    grid::GridPrintShape PrintShape() const override
    {
        grid::GridPrintShape shape;
        shape.rows = m_rows + 1;
        shape.columns = 3;
        shape.fixedRows = 1;
        shape.rowHeights.assign(size_t(shape.rows), 20);
        shape.columnWidths = {80, 120, 200};
        shape.fixedRowHeight = 20;
        shape.gridLines = grid::LINES_BOTH;
        shape.caption = QStringLiteral("学生资助名单");
        return shape;
    }
    bool PrintCellAt(int row, int col, grid::GridPrintCell& cell) const override
    {
        cell = {};
        cell.fixed = row == 0;
        cell.format = grid::DT_LEFT | grid::DT_VCENTER | grid::DT_SINGLELINE;
        cell.margin = 2;
        static const QString headers[] = {QStringLiteral("乡镇"), QStringLiteral("姓名"),
                                          QStringLiteral("身份证号")};
        cell.text = row == 0
                        ? headers[col]
                        : (col == 0   ? QStringLiteral("白岩镇")
                           : col == 1 ? QStringLiteral("学生%1").arg(row)
                                      : QStringLiteral("44030419800101%1").arg(row, 4, 10, QLatin1Char('0')));
        return true;
    }
    QFont PrintFontAt(int, int) const override
    {
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPointSize(9);
        return font;
    }
    std::unique_ptr<grid::GridPrintProgress> StartPrintProgress(int) override
    {
        struct Progress : grid::GridPrintProgress {
            const std::function<void(int)>* onPage = nullptr;
            bool Page(int page, int) override
            {
                if (onPage)
                    (*onPage)(page);
                return true;
            }
            void Done(int) override {}
        };
        auto progress = std::make_unique<Progress>();
        progress->onPage = onPage;
        return progress;
    }

private:
    int m_rows;
};

QString Pdftotext(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

void ToPdf(QPrinter& printer, const QString& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
}

}  // namespace

// The printing reads any source, not only the grid control: a table of plain data prints with
// its caption, its header on every page, every row once and the page footers.
TEST(GridPrintSource, PlainTablePrintsEveryRowOnceWithHeaderOnEveryPage)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("table.pdf"));
    TableSource source(120);
    QPrinter printer(QPrinter::HighResolution);
    ToPdf(printer, pdf);
    grid::GridPrintDocument document(source, QString());
    const int pages = document.PrintAll(printer);
    ASSERT_GE(pages, 2);

    const QString text = Pdftotext(pdf);
    const QStringList sheets = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(sheets.size(), pages);
    for (int p = 0; p < pages; ++p) {
        EXPECT_TRUE(sheets[p].contains(QStringLiteral("学生资助名单"))) << p;
        EXPECT_TRUE(sheets[p].contains(QStringLiteral("身份证号"))) << p;
        EXPECT_TRUE(sheets[p].contains(QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages))) << p;
    }
    for (int r = 1; r <= 120; ++r)
        EXPECT_EQ(text.count(QStringLiteral("44030419800101%1").arg(r, 4, 10, QLatin1Char('0'))), 1) << r;
}

// A source that goes away while its pages print (its window closed meanwhile) ends the job:
// nothing more is read from it, the job reports failure and the half-written file is removed.
TEST(GridPrintSource, SourceGoneMidJobStopsAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("gone.pdf"));
    auto* source = new TableSource(200);
    const std::function<void(int)> closeOnSecondPage = [&source](int page) {
        if (page == 2) {
            delete source;
            source = nullptr;
        }
    };
    source->onPage = &closeOnSecondPage;
    QPrinter printer(QPrinter::HighResolution);
    ToPdf(printer, pdf);
    grid::GridPrintDocument document(*source, QString());
    EXPECT_FALSE(document.Print(printer));
    EXPECT_EQ(source, nullptr);
    EXPECT_FALSE(QFile::exists(pdf));
}
