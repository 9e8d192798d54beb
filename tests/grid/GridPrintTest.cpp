#include <QDate>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include "grid/CGridCtrl.h"
#include "grid/GridPrintLayout.h"

namespace {

QString Pdftotext(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    // The PDF maps some CJK glyphs to their compatibility radicals (生 as U+2F63); NFKC folds them back.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// Pixels of a PDF page that are clearly red.
int RedPixels(const QString& pdf, int page, const QString& dir)
{
    const QString base = dir + QStringLiteral("/page");
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"),
                                         QString::number(page), QStringLiteral("-l"), QString::number(page),
                                         QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, base});
    p.waitForFinished(60000);
    const QImage image(base + QStringLiteral(".png"));
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    return red;
}

}  // namespace

TEST(GridPrint, RowsFlowOverPagesByTheOverflowRule)
{
    struct Case {
        std::vector<int> heights;
        int pageHeight;
        std::vector<int> firsts;
    } cases[] = {
        {std::vector<int>(100, 20), 700, {0, 35, 70}},
        {std::vector<int>(100, 20), 719, {0, 35, 70}},
        {std::vector<int>(3, 20), 700, {0}},
        {{}, 700, {0}},
        // A row taller than a page gets a page of its own.
        {{20, 900, 20}, 700, {0, 1, 2}},
        {{900, 20}, 700, {0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintPageFirstRows(c.heights, c.pageHeight), c.firsts) << c.heights.size() << " " << c.pageHeight;
}

TEST(GridPrint, HundredRowsOnThreePagesWithHeaderRowNumbersFooterAndColours)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("学生资助名单"));
    auto* grid = new CGridCtrl(&window);
    grid->SetRows(101);
    grid->SetColumns(3);
    grid->SetFixedRows(1);
    grid->SetFixedColumns(1);
    grid->SetCellText(0, 1, QStringLiteral("姓名"));
    grid->SetCellText(0, 2, QStringLiteral("金额"));
    for (int r = 1; r <= 100; ++r) {
        grid->SetRowHeightAt(r, 20);
        grid->SetCellText(r, 0, QString::number(r));
        grid->SetCellText(r, 1, QStringLiteral("学生%1号").arg(r));
        grid->SetCellText(r, 2, QString::number(r * 10));
    }
    grid->SetRowHeightAt(0, 30);
    for (int c = 0; c < 3; ++c)
        grid->SetColumnWidthAt(c, 120);
    // A cell marked by the checks prints in its colour.
    GridItem mark;
    mark.row = 5;
    mark.col = 2;
    mark.mask = grid::ITEM_BACKCOLOR;
    mark.backClr = GridRgb(255, 0, 0);
    grid->ApplyItem(mark);

    // A paper whose page leaves 710 grid pixels for rows: 35 rows of 20 per page.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("grid.pdf"));
    if (qEnvironmentVariableIsSet("TARNWELL_KEEP_PDF")) dir.setAutoRemove(false);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(72);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    const QFontMetrics metrics(font, &printer);
    const int cw = metrics.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ")) / 52;
    const int ch = metrics.height();
    const int width = 360 + 8 * cw;
    const int height = 710 + 30 + 6 * ch;
    printer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    ASSERT_EQ(printer.width(), width);
    ASSERT_EQ(printer.height(), height);

    ASSERT_TRUE(grid->PrintGrid(QStringLiteral("表_资助"), &printer));
    const QStringList pages = Pdftotext(pdf).split(u'\f', Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 3);
    const int firsts[] = {1, 36, 71};
    const int lasts[] = {35, 70, 100};
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    for (int p = 0; p < 3; ++p) {
        const QString& text = pages[p];
        EXPECT_TRUE(text.contains(QStringLiteral("学生资助名单"))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("姓名"))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of 3").arg(p + 1))) << p;
        EXPECT_TRUE(text.contains(today)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("学生%1号").arg(firsts[p]))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("学生%1号").arg(lasts[p]))) << p;
        EXPECT_FALSE(text.contains(QStringLiteral("学生%1号").arg(lasts[p] + 1))) << p;
        if (p > 0)
            EXPECT_FALSE(text.contains(QStringLiteral("学生%1号").arg(firsts[p] - 1))) << p;
        // The row numbers of the fixed column are printed beside their rows.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\b%1\\s+学生%1号").arg(firsts[p])).match(text).hasMatch()) << p;
    }
    EXPECT_GT(RedPixels(pdf, 1, dir.path()), 0);
    EXPECT_EQ(RedPixels(pdf, 2, dir.path()), 0);
}
