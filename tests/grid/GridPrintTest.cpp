#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

#include "grid/CGridCtrl.h"
#include "gridprint/GridPrintDocument.h"
#include "gridprint/GridPrintLayout.h"
#include "support/ScriptedPrompter.h"

namespace {

QString Pdftotext(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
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

// The words of every page with their boxes, as pdftotext places them.
struct Word {
    double x0, y0, x1, y1;
    QString text;
};
QList<QList<Word>> PdfWords(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    QList<QList<Word>> pages;
    static const QRegularExpression tag(QStringLiteral(
        "<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            pages.append(QList<Word>());
            continue;
        }
        if (!pages.isEmpty())
            pages.last().append({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                                 m.captured(4).toDouble(), m.captured(5)});
    }
    return pages;
}

// A window with a grid of a header row, row numbers and `cols` data columns of `width`.
CGridCtrl* WideGrid(QWidget& window, int rows, int cols, int width)
{
    window.setWindowTitle(QStringLiteral("学生资助名单"));
    auto* grid = new CGridCtrl(&window);
    grid->SetRows(rows + 1);
    grid->SetColumns(cols + 1);
    grid->SetFixedRows(1);
    grid->SetFixedColumns(1);
    for (int c = 1; c <= cols; ++c) {
        grid->SetColumnWidthAt(c, width);
        grid->SetCellText(0, c, QStringLiteral("列%1").arg(c, 2, 10, QLatin1Char('0')));
    }
    for (int r = 1; r <= rows; ++r) {
        grid->SetCellText(r, 0, QString::number(r));
        grid->SetCellText(r, 1, QStringLiteral("学生%1").arg(r));
        grid->SetCellText(r, 2, QStringLiteral("4403041980010100%1").arg(r % 100, 2, 10, QLatin1Char('0')));
        for (int c = 3; c <= cols; ++c)
            grid->SetCellText(r, c, QStringLiteral("c%1r%2").arg(c).arg(r));
    }
    return grid;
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

// A county's wide table printed at a readable size on landscape paper: the columns are split
// over pages across, every column is on some page, the row numbers, the chosen first column and
// the header row are on every page, the pages are numbered in the order they print, and the
// 18-digit IDs of a column narrower than them are printed whole, overlapping nothing.
TEST(GridPrint, WideTableSplitsItsColumnsOverPagesWithTitlesOnEachAndNothingCut)
{
    QWidget window;
    CGridCtrl* grid = WideGrid(window, 30, 45, 110);
    // A column whose widest text is not its longest: many narrow letters, and one row of wide ones.
    for (int r = 1; r <= 30; ++r)
        grid->SetCellText(r, 3, r == 5 ? QStringLiteral("WWWWWWWWWWWWWWW") : QStringLiteral("iiiiiiiiiiiiiiiiiiii"));
    const QString job = QStringLiteral("表_宽表");
    grid::RememberPrintSetup(job, {true, false, true});
    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("TARNWELL_KEEP_PDF"))
        dir.setAutoRemove(false);
    const QString pdf = dir.filePath(QStringLiteral("wide.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    ASSERT_TRUE(grid->PrintGrid(job, &printer));

    const QStringList pages = Pdftotext(pdf).split(u'\f', Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 4);
    ASSERT_LE(pages.size(), 8);
    QSet<int> columns;
    for (int p = 0; p < pages.size(); ++p) {
        const QString& text = pages[p];
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages.size()))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("学生资助名单"))) << p;
        // The row numbers beside the repeated first column, on every row of every page.
        for (int r : {1, 17, 30})
            EXPECT_TRUE(QRegularExpression(QStringLiteral("(^|\\n)\\s*%1\\s+学生%1\\b").arg(r)).match(text).hasMatch())
                << p << " " << r << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("列01"))) << p;
        for (int c = 2; c <= 45; ++c)
            if (text.contains(QStringLiteral("列%1").arg(c, 2, 10, QLatin1Char('0'))))
                columns.insert(c);
    }
    EXPECT_EQ(columns.size(), 44);

    const QList<QList<Word>> words = PdfWords(pdf);
    ASSERT_EQ(words.size(), pages.size());
    int ids = 0;
    for (const QList<Word>& page : words) {
        for (const Word& w : page)
            if (w.text.startsWith(QStringLiteral("44030419800101")))
                ids += w.text.size() == 18;
        // No word runs into the next one on its line: nothing spills over its cell.
        for (int i = 0; i < page.size(); ++i)
            for (int j = i + 1; j < page.size(); ++j) {
                const Word& a = page[i];
                const Word& b = page[j];
                const bool sameLine = a.y0 < b.y1 - 1 && b.y0 < a.y1 - 1;
                const bool overlap = a.x0 < b.x1 - 0.5 && b.x0 < a.x1 - 0.5;
                EXPECT_FALSE(sameLine && overlap) << a.text.toStdString() << " / " << b.text.toStdString();
            }
    }
    EXPECT_EQ(ids, 30);
}

// A print of more than fifty pages asks first; No prints nothing. Yes prints with progress,
// and the cancel button stops it after the page under way: nothing more is printed and no
// file is left.
TEST(GridPrint, LongPrintAsksFirstShowsProgressAndCancelLeavesNoFile)
{
    QWidget window;
    CGridCtrl* grid = WideGrid(window, 4000, 3, 120);
    const QString job = QStringLiteral("表_长表");
    grid::RememberPrintSetup(job, {});
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
    auto printer = [&] {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdf);
        return p;
    };
    platform::ScriptedPrompter prompts;
    EXPECT_FALSE(grid->PrintGrid(job, printer().get()));
    ASSERT_EQ(prompts.Count(), 1);
    const QString question = prompts.Texts().first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^共 \\d+ 页,确定要打印吗\\?$")).match(question).hasMatch())
        << question.toStdString();
    EXPECT_FALSE(QFile::exists(pdf));

    prompts.AnswerYes();
    QString label;
    int cancelledAt = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, &window, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            if (!progress || !progress->isVisible() || progress->value() < 2 || cancelledAt)
                continue;
            label = progress->labelText();
            cancelledAt = progress->value();
            progress->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/print_progress.png"));
            QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
        }
    });
    driver.start(10);
    const auto p = printer();
    EXPECT_FALSE(grid->PrintGrid(job, p.get()));
    driver.stop();
    ASSERT_GT(cancelledAt, 0);
    const int pages = QRegularExpression(QStringLiteral("\\d+")).match(question).captured(0).toInt();
    EXPECT_EQ(label, QStringLiteral("正在打印第 %1/%2 页").arg(cancelledAt + 1).arg(pages));
    EXPECT_LT(cancelledAt, pages);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(prompts.Count(), 2);
}
