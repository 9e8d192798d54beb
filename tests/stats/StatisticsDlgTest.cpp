/*
 * Tests CStatisticsDlg, which counts main-grid rows per school into a 114-column statistics grid
 * by category and grade. It also draws per-township totals as a bar chart and exports CSV, Excel
 * and a PNG of the chart. The fixture seeds four schools and a five-row main grid, and passes
 * Types so the window can find the grade and category columns. Open shows the window and waits for
 * SchoolsLoadEnded, and Count clicks the count button and waits for CountEnded. Filled and Schools
 * read the statistics grid back. Further tests cover closing mid-count, keys, a missing category
 * column, a refused server, exports, printing, pictures, label wrapping and axis ticks.
 */
#include <QAction>
#include <QDate>
#include <QImage>
#include <QBarSeries>
#include <QBarSet>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <cmath>
#include <gtest/gtest.h>

#include "StatsTestSupport.h"
#include "office/ExcelWorkbook.h"
#include "platform/TaskRunner.h"
#include "stats/CStatisticsDlg.h"
#include "stats/QINGKUANGTONGJIDLG.h"
#include "stats/StatisticsChart.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "workspace/core/ColumnTypes.h"

using namespace stats;
using testsupport::AdminExec;

namespace {

// The only message a finished count shows.
const QString kDone = QStringLiteral("统计完成.");
const QString kGrade1 = QStringLiteral("小学一年级");
const QString kThird = QStringLiteral("三农村低保家庭学生");

// Four schools, two of whose names run together without a separator (城关 + 一小学, 城关一 +
// 小学), and a main grid of a summary whose fourth and fifth data columns are grade and category.
class StatisticsDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TestDatabase();
        AdminExec(QStringLiteral(
            "DELETE FROM school_account;"
            "INSERT INTO school_account VALUES ('城关','一小学','p1'),('城关一','小学','p2'),"
            "('zu','vu','p3'),('zu','石门小学','p4');"));
        // Traced: 甲 is the single grade-one third-category row of zu/vu. 乙 and 丙 are two such rows
        // of 城关一/小学. 丁 has another grade and category, and 戊 has no grade.
        FillMainGrid(m_main, {"乡镇", "学校", "姓名", "年级", "贫困类型"},
                     {{"zu", "vu", "甲", kGrade1, kThird},
                      {"城关一", "小学", "乙", kGrade1, kThird},
                      {"城关一", "小学", "丙", kGrade1, kThird},
                      {"zu", "vu", "丁", QStringLiteral("高三"), QStringLiteral("七大病(癌症)家庭学生")},
                      {"zu", "vu", "戊", QString(), kThird}});
    }

    void TearDown() override { ASSERT_TRUE(platform::WaitForTasks()); }

    static QString Types(int k)
    {
        // Types(k) names the k-th column after the school column, counted from 1; any other k
        // gives an empty string. With 年级 at k=2 and 贫困类型 at k=3, the window finds grade at column
        // 4 and category at column 5.
        static const QStringList types{"非空", "年级", "贫困类型"};
        return types.value(k - 1);
    }

    // The window as command 32809 makes it, with its schools loaded.
    std::unique_ptr<CStatisticsDlg> Open()
    {
        auto dlg = std::make_unique<CStatisticsDlg>(m_main, &Types);
        QSignalSpy loaded(dlg.get(), &CStatisticsDlg::SchoolsLoadEnded);
        dlg->show();
        // The load may already have ended during show(), so a recorded signal counts before
        // waiting.
        EXPECT_TRUE(loaded.count() > 0 || loaded.wait(20000));
        return dlg;
    }

    static void Count(CStatisticsDlg& dlg)
    {
        QSignalSpy ended(&dlg, &CStatisticsDlg::CountEnded);
        QTest::mouseClick(dlg.CountButton(), Qt::LeftButton);
        // This ASSERT returns only from this helper; the calling test carries on.
        ASSERT_TRUE(ended.count() > 0 || ended.wait(20000));
    }

    // The columns of statistics row `row` that hold a text, as "column=text".
    static QStringList Filled(const CStatisticsDlg& dlg, int row)
    {
        QStringList out;
        // Columns 0 and 1 hold town and school, so the data columns are 2 to 113.
        for (int c = 2; c < 114; ++c)
            if (!dlg.StatisticsGrid()->CellText(row, c).isEmpty())
                out << QStringLiteral("%1=%2").arg(c).arg(dlg.StatisticsGrid()->CellText(row, c));
        return out;
    }

    static QStringList Schools(const CStatisticsDlg& dlg)
    {
        QStringList out;
        // Rows 0 and 1 are the two header rows, so schools start at row 2.
        for (int r = 2; r < dlg.StatisticsGrid()->Rows(); ++r)
            out << dlg.StatisticsGrid()->CellText(r, 0) + QLatin1Char('/') + dlg.StatisticsGrid()->CellText(r, 1);
        return out;
    }

    platform::ScriptedPrompter m_prompts;
    CGridCtrl m_main;
};

TEST_F(StatisticsDlgTest, CountFillsEachSchoolsRowAndTheChart)
{
    auto dlg = Open();
    CGridCtrl& g = *dlg->StatisticsGrid();
    EXPECT_EQ(dlg->GradeColumn(), 4);
    EXPECT_EQ(dlg->CategoryColumn(), 5);
    ASSERT_EQ(g.Columns(), 114);
    // One row per school account, read back as "town/school". Both 城关 schools keep separate rows.
    EXPECT_EQ(Schools(*dlg), QStringList({"zu/vu", "zu/石门小学", "城关/一小学", "城关一/小学"}));
    // Header row 0 holds category names and row 1 grade names. Grade-one rows of this category
    // land in column 35, as the counts below show.
    EXPECT_EQ(g.CellText(0, 34), kThird);
    EXPECT_EQ(g.CellText(1, 35), kGrade1);
    EXPECT_EQ(g.CellText(1, 0), QStringLiteral("乡镇"));
    EXPECT_EQ(g.CellText(1, 1), QStringLiteral("学校"));

    Count(*dlg);
    // 甲 gives 35=1 and 丁 gives 110=1.
    EXPECT_EQ(Filled(*dlg, 2), QStringList({"35=1", "110=1"}));  // the row without a grade counts nowhere
    EXPECT_EQ(Filled(*dlg, 3), QStringList());                   // 112 empty cells
    EXPECT_EQ(Filled(*dlg, 4), QStringList());                   // not 城关一 + 小学
    EXPECT_EQ(Filled(*dlg, 5), QStringList({"35=2"}));
    EXPECT_EQ(m_prompts.Texts(), QStringList({kDone}));
    EXPECT_TRUE(dlg->CountButton()->isEnabled());

    const TownshipTotals& totals = dlg->Chart()->Totals();
    // The chart lists each township of the loaded schools, including 城关, which has no rows; 城关一
    // stays separate.
    EXPECT_EQ(totals.towns, QStringList({"zu", "城关", "城关一"}));
    QBarSeries* series = dlg->Chart()->Series();
    // One bar set per category and one value per township index: 0 is zu and 2 is 城关一. Set 6 holds
    // 丁's category.
    ASSERT_EQ(series->count(), 7);
    EXPECT_EQ(series->barSets().at(2)->label(), kThird);
    EXPECT_EQ(series->barSets().at(2)->at(0), 1);  // zu
    EXPECT_EQ(series->barSets().at(2)->at(2), 2);  // 城关一
    EXPECT_EQ(series->barSets().at(6)->at(0), 1);

    // A second count over a changed grid replaces the numbers.
    m_main.SetCellText(2, 1, QStringLiteral("城关"));
    m_main.SetCellText(2, 2, QStringLiteral("一小学"));
    Count(*dlg);
    EXPECT_EQ(Filled(*dlg, 4), QStringList({"35=1"}));
    EXPECT_EQ(Filled(*dlg, 5), QStringList({"35=1"}));
}

TEST_F(StatisticsDlgTest, ClosingDuringACountWritesNothing)
{
    auto dlg = Open();
    // counted tells the test that the task has its numbers; release holds the task there until the
    // window is closed.
    QSemaphore counted, release;
    dlg->SetCountObserver([&] {
        counted.release();
        release.acquire();
    });
    QSignalSpy ended(dlg.get(), &CStatisticsDlg::CountEnded);
    QTest::mouseClick(dlg->CountButton(), Qt::LeftButton);
    // The button stays disabled while a count runs.
    EXPECT_FALSE(dlg->CountButton()->isEnabled());
    ASSERT_TRUE(counted.tryAcquire(1, 20000));  // the numbers are ready on the task
    // Closing while the task is held ends the count at once: CountEnded(false) and a re-enabled
    // button.
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->CountButton()->isEnabled());
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.at(0).at(0).toBool(), false);
    // Once released, the task's results must be dropped: the grid and chart stay empty, no message
    // appears and no second CountEnded is sent.
    release.release();
    ASSERT_TRUE(platform::WaitForTasks());

    EXPECT_EQ(Filled(*dlg, 2), QStringList());
    EXPECT_EQ(Filled(*dlg, 5), QStringList());
    EXPECT_TRUE(dlg->Chart()->Totals().towns.isEmpty());
    EXPECT_EQ(m_prompts.Texts(), QStringList());
    EXPECT_EQ(ended.count(), 1);

    // Shown again, it counts as before.
    dlg->SetCountObserver({});
    dlg->show();
    Count(*dlg);
    EXPECT_EQ(Filled(*dlg, 5), QStringList({"35=2"}));
}

TEST_F(StatisticsDlgTest, EnterAndEscapeNeitherCloseNorCount)
{
    auto dlg = Open();
    // Each key is sent both to the focused count button and to the window.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        dlg->CountButton()->setFocus();
        QTest::keyClick(dlg->CountButton(), key);
        QTest::keyClick(dlg.get(), key);
    }
    // A dialog presses its default button on Enter: even with one, the window keeps the key.
    dlg->CountButton()->setDefault(true);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(dlg.get(), key);
    // Lets any count that was started finish, so the empty grid below means none ran.
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(m_prompts.Texts(), QStringList());
    EXPECT_EQ(Filled(*dlg, 5), QStringList());
}

TEST_F(StatisticsDlgTest, WithoutACategoryColumnNoSchoolsAndNothingCounts)
{
    // Only k=2 is named, so there is no category column. The message comes from the constructor,
    // before the window is shown.
    CStatisticsDlg dlg(m_main, [](int k) { return k == 2 ? QStringLiteral("年级") : QString(); });
    EXPECT_EQ(m_prompts.Texts(), QStringList({"汇总表中不存在贫困学生类型列."}));
    EXPECT_EQ(dlg.CategoryColumn(), -1);
    EXPECT_EQ(dlg.GradeColumn(), 4);
    // Without a category column the schools are not loaded, the grid keeps 10 rows and Count still
    // ends with nothing written.
    EXPECT_FALSE(dlg.SchoolsLoaded());
    EXPECT_EQ(dlg.StatisticsGrid()->Rows(), 10);
    Count(dlg);
    for (int r = 2; r < 10; ++r)
        EXPECT_EQ(Filled(dlg, r), QStringList());
}

TEST_F(StatisticsDlgTest, SchoolsStayUnloadedWhenTheServerRefuses)
{
    // The rename makes the school load fail; it is renamed back at once for later tests.
    AdminExec(QStringLiteral("RENAME TABLE school_account TO school_account_gone"));
    auto dlg = Open();
    AdminExec(QStringLiteral("RENAME TABLE school_account_gone TO school_account"));
    EXPECT_FALSE(dlg->SchoolsLoaded());
    EXPECT_EQ(dlg->StatisticsGrid()->Rows(), 10);
    ASSERT_EQ(m_prompts.Count(), 1);
    // The one message carries the server's error, which names the missing table.
    EXPECT_TRUE(m_prompts.Texts().at(0).contains(QStringLiteral("school_account"))) << m_prompts.Texts().at(0).toStdString();
    EXPECT_TRUE(dlg->CountButton()->isEnabled());
}

// The fields of one CSV line, quotes undone (RFC 4180).
QStringList CsvFields(const QString& line)
{
    // Starts with one empty field, so an empty line yields one field and each unquoted comma opens
    // the next.
    QStringList fields{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        // Inside quotes a doubled quote is one literal quote, and i skips the second.
        if (quoted && ch == u'"' && i + 1 < line.size() && line[i + 1] == u'"')
            fields.last() += ch, ++i;
        else if (ch == u'"')
            quoted = !quoted;
        else if (ch == u',' && !quoted)
            fields << QString();
        else
            fields.last() += ch;
    }
    return fields;
}

TEST_F(StatisticsDlgTest, CsvHas114FieldsOnEveryLineAndTheChartBesideIt)
{
    // A school name with a comma and a quote must not add a field.
    AdminExec(QStringLiteral("INSERT INTO school_account VALUES ('zu','一小,\"东\"','p5')"));
    auto dlg = Open();
    Count(*dlg);
    m_prompts.Clear();
    QTemporaryDir dir;
    // A photo under the chart's name is kept when the user says No.
    const QString png = dir.filePath(QStringLiteral("七类.png"));
    {
        QFile photo(png);
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
        photo.write("photo");
    }
    const QString replace = QStringLiteral("统计图文件“%1”已存在, 要替换它吗?").arg(png);
    // The chosen path has no suffix; the export adds .csv and .png to it.
    m_prompts.ChooseFile(dir.filePath(QStringLiteral("七类")));
    m_prompts.AnswerNo();
    dlg->Command(CStatisticsDlg::ID_EXPORT_CSV)->trigger();
    ASSERT_TRUE(platform::WaitForTasks());
    // mid(1) skips the file chooser, whose suggested text is today's date in yyyyMMdd form, as
    // checked after the second export.
    EXPECT_EQ(m_prompts.Texts().mid(1), QStringList({replace, QStringLiteral("导出完成.")}));
    QFile photo(png);
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    // No keeps the old bytes, yet the CSV is still written and the done message shown.
    EXPECT_EQ(photo.readAll(), QByteArray("photo"));
    photo.close();

    // Yes replaces it with the chart.
    m_prompts.Clear();
    m_prompts.ChooseFile(dir.filePath(QStringLiteral("七类")));
    m_prompts.AnswerYes();
    dlg->Command(CStatisticsDlg::ID_EXPORT_CSV)->trigger();
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(m_prompts.Texts().mid(1), QStringList({replace, QStringLiteral("导出完成.")}));
    EXPECT_EQ(m_prompts.Shown().first().text, QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));

    QFile file(dir.filePath(QStringLiteral("七类.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Every line, the last included, ends in CRLF, so splitting leaves a trailing empty string.
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    // The CSV is written in GBK.
    QStringDecoder gbk("GBK");
    const QStringList lines = QString(gbk(bytes)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2 + 5 + 1);  // two header rows, five schools, the final line end
    // The trailing empty string after the last CRLF is skipped.
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(CsvFields(lines[i]).size(), 114) << i;
    const QStringList first = CsvFields(lines[0]);
    // The first header line has two empty unit cells, then the first category name.
    EXPECT_EQ(first.mid(0, 3), QStringList({"", "", "一建档立卡经济困难学生"}));
    const QStringList vu = CsvFields(lines[2]);
    EXPECT_EQ(vu.mid(0, 2), QStringList({"zu", "vu"}));
    EXPECT_EQ(vu[35], QStringLiteral("1"));
    EXPECT_EQ(vu[34], QString());
    // 112 commas follow the quoted name, one per empty data column, so its comma and quotes add no
    // field.
    EXPECT_TRUE(lines.contains(QStringLiteral("zu,\"一小,\"\"东\"\"\"") + QString(112, u',')));

    QImage chart(dir.filePath(QStringLiteral("七类.png")));
    EXPECT_FALSE(chart.isNull());
    // The PNG has the chart widget's size.
    EXPECT_EQ(chart.size(), dlg->Chart()->size());
}

TEST_F(StatisticsDlgTest, ExcelWorkbookInTheTablesLayout)
{
    auto dlg = Open();
    Count(*dlg);
    m_prompts.Clear();

    // Cancelling the file dialog leaves the button usable.
    dlg->Command(CStatisticsDlg::ID_EXPORT_EXCEL)->trigger();
    EXPECT_TRUE(dlg->CountButton()->isEnabled());
    EXPECT_EQ(m_prompts.Count(), 1);

    QTemporaryDir dir;
    // Typed without a suffix: .xlsx is added.
    const QString path = dir.filePath(QStringLiteral("统计.xlsx"));
    m_prompts.ChooseFile(dir.filePath(QStringLiteral("统计")));
    dlg->Command(CStatisticsDlg::ID_EXPORT_EXCEL)->trigger();
    // The title becomes the chosen path, with .xlsx added, as soon as the command runs, before the
    // export task ends.
    EXPECT_EQ(dlg->windowTitle(), path);
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(m_prompts.Texts().last(), QStringLiteral("导出完成."));
    EXPECT_TRUE(dlg->CountButton()->isEnabled());
    // The chart PNG is written beside the workbook under the same base name.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("统计.png"))));

    office::ExcelWorkbook wb;
    ASSERT_TRUE(wb.OpenWorkbook(path));
    // The workbook has a title in row 1, so the grid shifts by one row and one column. Header rows
    // are 2 and 3, schools are rows 4 to 7, and grid column 35 becomes column 36.
    EXPECT_EQ(wb.ReadCell(1, 1), QStringLiteral("七类统计表"));
    EXPECT_EQ(wb.ReadCell(2, 1), QString());
    EXPECT_EQ(wb.ReadCell(2, 3), QStringLiteral("一建档立卡经济困难学生"));
    EXPECT_EQ(wb.ReadCell(2, 114), QStringLiteral("七大病(癌症)家庭学生"));
    EXPECT_EQ(wb.ReadCell(3, 1), QStringLiteral("乡镇"));
    EXPECT_EQ(wb.ReadCell(3, 36), kGrade1);
    EXPECT_EQ(wb.ReadCell(4, 2), QStringLiteral("vu"));
    EXPECT_EQ(wb.ReadCell(4, 36), QStringLiteral("1"));
    EXPECT_EQ(wb.ReadCell(7, 36), QStringLiteral("2"));
    EXPECT_EQ(wb.UsedRowCount(), 7);
    wb.SaveAndClose();

    // A folder that does not exist: said so, and no "导出完成.".
    m_prompts.Clear();
    m_prompts.ChooseFile(dir.filePath(QStringLiteral("无此目录/统计.xlsx")));
    dlg->Command(CStatisticsDlg::ID_EXPORT_EXCEL)->trigger();
    ASSERT_TRUE(platform::WaitForTasks());
    // Two messages: the file dialog and the failure.
    ASSERT_EQ(m_prompts.Count(), 2);
    EXPECT_TRUE(m_prompts.Texts().last().startsWith(QStringLiteral("文件创建失败!"))) << m_prompts.Texts().last().toStdString();
    EXPECT_TRUE(dlg->CountButton()->isEnabled());
}

TEST_F(StatisticsDlgTest, PrintingIsRefused)
{
    auto dlg = Open();
    // The print command shows one refusal and nothing else.
    dlg->Command(CStatisticsDlg::ID_PRINT)->trigger();
    EXPECT_EQ(m_prompts.Texts(), QStringList({"此表不支持打印."}));
}

}  // namespace

namespace {

// Pictures of both windows on a small county, written next to the build for a person to look at.
TEST_F(StatisticsDlgTest, PicturesOfTheTableWithItsChartAndOfAPivot)
{
    const QStringList towns{"城关镇", "青石镇", "柳溪乡", "南岭镇", "石门乡"};
    QString accounts = QStringLiteral("DELETE FROM school_account; INSERT INTO school_account VALUES ");
    QList<QStringList> rows;
    for (int t = 0; t < towns.size(); ++t)
        for (int s = 0; s < 3; ++s) {
            // School names are the township's first two characters plus a numbered school, so all
            // fifteen differ.
            const QString school = towns[t].left(2) + QStringLiteral("第%1小学").arg(s + 1);
            // Every tuple but the first (t = 0, s = 0) is preceded by a comma.
            accounts += QStringLiteral("%1('%2','%3','p%4%5')").arg(t || s ? "," : "", towns[t], school).arg(t).arg(s);
            // Each school gets 40 + 17t + 9s rows, from 40 up to 126, so every count is distinct.
            for (int i = 0; i < 40 + 17 * t + 9 * s; ++i)
                rows << QStringList{towns[t], school, QStringLiteral("学生%1").arg(i),
                                    workspace::GradeChoices()[(i * 7 + t) % 16],
                                    workspace::PovertyTypeChoices()[(i * (t + 2) + s) % 7]};
        }
    // The school accounts are written only after every row has been built.
    AdminExec(accounts);
    FillMainGrid(m_main, {"乡镇", "学校", "姓名", "年级", "贫困类型"}, rows);
    auto dlg = Open();
    dlg->resize(1400, 900);
    Count(*dlg);
    QTest::qWait(50);
    // TARNWELL_BINARY_DIR comes from the build, so the picture lands in the build tree.
    ASSERT_TRUE(dlg->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/statistics.png")));
    // What the picture is for: each township's bars are its rows of each category.
    const QStringList& charted = dlg->Chart()->Totals().towns;
    ASSERT_EQ(charted.size(), towns.size());
    QBarSeries* series = dlg->Chart()->Series();
    ASSERT_EQ(series->count(), 7);
    for (int k = 0; k < 7; ++k)
        for (int j = 0; j < charted.size(); ++j) {
            int expected = 0;
            for (const QStringList& row : rows)
                expected += row[0] == charted[j] && row[4] == workspace::PovertyTypeChoices()[k];
            EXPECT_EQ(series->barSets().at(k)->at(j), expected) << charted[j].toStdString() << " " << k;
        }

    // School column, role 0 and no town: every school is listed.
    QINGKUANGTONGJIDLG pivot(m_main, 2, 0, QString());
    pivot.resize(700, 500);
    pivot.show();
    ASSERT_TRUE(platform::WaitForTasks());
    QTest::qWait(50);
    ASSERT_TRUE(pivot.grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/pivot.png")));
    // And the pivot's: every school with its number of rows.
    const CGridCtrl& result = *pivot.ResultGrid();
    // Rows were added school by school, so first-seen order follows the loop: a header plus
    // fifteen schools.
    ASSERT_EQ(result.Rows(), 1 + 15);
    for (int t = 0, r = 1; t < towns.size(); ++t)
        for (int s = 0; s < 3; ++s, ++r) {
            EXPECT_EQ(result.CellText(r, 0), towns[t].left(2) + QStringLiteral("第%1小学").arg(s + 1));
            EXPECT_EQ(result.CellText(r, 1), QString::number(40 + 17 * t + 9 * s));
        }
}

}  // namespace

namespace {

// A county of many townships in the window at its default size: every name shows whole under
// its bars, broken over lines where one line has no room (a picture to look at beside the build).
TEST_F(StatisticsDlgTest, EveryTownshipNameShowsWholeUnderItsBars)
{
    auto dlg = Open();
    // Totals are built by hand and handed to the chart, bypassing any count.
    TownshipTotals totals;
    const QStringList names{"城关镇", "青石镇", "柳溪乡", "南岭镇", "石门乡", "白岩镇", "黄龙山乡", "小河镇",
                            "大坪乡", "新华镇", "双河口镇", "太平镇", "长岭乡", "金竹乡", "龙潭镇", "高桥镇",
                            "马鞍山乡", "清水镇", "三合镇", "五里铺镇", "杨柳乡", "桃花源镇", "红岩乡", "云雾山乡"};
    totals.towns = names;
    for (int t = 0; t < names.size(); ++t) {
        totals.totals.push_back({});
        for (int k = 0; k < kCategoryCount; ++k)
            totals.totals.back()[size_t(k)] = (t * 7 + k * 3) % 11;
    }
    dlg->Chart()->SetTotals(totals);
    QTest::qWait(100);
    ASSERT_TRUE(dlg->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/statistics-many-towns.png")));
    QStringList shown;
    // Collects visible text items with line breaks removed, so a wrapped name compares whole.
    for (QGraphicsItem* item : dlg->Chart()->scene()->items(Qt::AscendingOrder))
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            shown << text->toPlainText().remove(u'\n').remove(QChar::LineSeparator).remove(QChar::ParagraphSeparator);
    for (const QString& name : names)
        EXPECT_TRUE(shown.contains(name)) << name.toStdString() << " among " << shown.join(u'|').toStdString();
    // Wrapped, not turned or cut: two characters a line, at most, at this width.
    EXPECT_EQ(WrappedLabel(QStringLiteral("黄龙山乡"), 2), QStringLiteral("黄龙<br>山乡"));
    // WrappedLabel also escapes markup characters, so a name cannot inject tags.
    EXPECT_EQ(WrappedLabel(QStringLiteral("a<b"), 5), QStringLiteral("a&lt;b"));
}

// The values at which an axis draws its ticks.
std::vector<double> TickValues(const QValueAxis& axis)
{
    std::vector<double> ticks;
    // Dynamic ticks step from the anchor by the interval to the maximum and keep those at or above
    // the minimum; the 1e-9 slack absorbs floating-point error.
    if (axis.tickType() == QValueAxis::TicksDynamic) {
        for (double v = axis.tickAnchor(); v <= axis.max() + 1e-9; v += axis.tickInterval())
            if (v >= axis.min() - 1e-9)
                ticks.push_back(v);
    } else {
        // Fixed ticks are n values spread evenly from min to max.
        const int n = axis.tickCount();
        for (int i = 0; i < n; ++i)
            ticks.push_back(axis.min() + i * (axis.max() - axis.min()) / (n - 1));
    }
    return ticks;
}

TEST(StatisticsChartAxis, CountsInWholeNumbersUpToTheLargest)
{
    for (int largest : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 13, 24, 99, 100, 101, 1234, 99999}) {
        SCOPED_TRACE(largest);
        const CountAxis axis = CountAxisFor(largest);
        ASSERT_GE(axis.step, 1);
        // Strips trailing zeros, so 20, 200 and 2 all leave mantissa 2.
        int mantissa = axis.step;
        while (mantissa % 10 == 0)
            mantissa /= 10;
        EXPECT_TRUE(mantissa == 1 || mantissa == 2 || mantissa == 5);
        EXPECT_EQ(axis.max % axis.step, 0);
        // The max reaches the largest count, and at least 1 when the largest is 0.
        EXPECT_GE(axis.max, std::max(largest, 1));
        // The max is the first multiple of the step that reaches the largest count.
        EXPECT_LT(axis.max - axis.step, std::max(largest, 1));
        EXPECT_LE(axis.max / axis.step, 5);
    }

    // On the chart: with a largest count of 1 the ticks are 0 and 1, each labelled by its value.
    for (int largest : {1, 3, 13}) {
        SCOPED_TRACE(largest);
        StatisticsChart chart;
        TownshipTotals totals;
        totals.towns = QStringList{QStringLiteral("zu")};
        totals.totals.push_back({});
        // A single township with only category 2 set, so the axis follows that one value.
        totals.totals[0][2] = largest;
        chart.SetTotals(totals);
        const auto axes = chart.chart()->axes(Qt::Vertical);
        ASSERT_EQ(axes.size(), 1);
        const auto* values = qobject_cast<QValueAxis*>(axes.first());
        ASSERT_TRUE(values);
        // "%d" labels the ticks as whole numbers.
        EXPECT_EQ(values->labelFormat(), QStringLiteral("%d"));
        const std::vector<double> ticks = TickValues(*values);
        ASSERT_GE(ticks.size(), 2u);
        for (double v : ticks)
            EXPECT_EQ(v, std::round(v));
        EXPECT_EQ(ticks.front(), 0.0);
        EXPECT_GE(ticks.back(), largest);
    }
    EXPECT_EQ(CountAxisFor(1).max, 1);
    EXPECT_EQ(CountAxisFor(1).step, 1);
}

}  // namespace
