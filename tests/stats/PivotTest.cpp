/*
 * Tests the pivot count in two layers. First come the pure PivotCount functions, which tally each
 * distinct value of a column, append zero rows for units that have no rows, and format the
 * total-rows and count-sum labels. Then comes the QINGKUANGTONGJIDLG window, which runs them over
 * a main grid. The fixture rewrites the township and school account tables and fills a three-row
 * main grid. Its Pivot helper opens the window on a column, role and town, and waits for
 * ZeroRowsEnded when zero rows are pending. Results are compared as "name=count" lists read from
 * the result grid below its header.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "StatsTestSupport.h"
#include "platform/TaskRunner.h"
#include "stats/QINGKUANGTONGJIDLG.h"
#include "stats/core/PivotCount.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using namespace stats;
using testsupport::AdminExec;

namespace {

// Flattens rows into "name=count" strings, so a whole result compares in one EXPECT_EQ and a
// failure prints readably.
QStringList AsTexts(const std::vector<PivotRow>& rows)
{
    QStringList out;
    for (const PivotRow& r : rows)
        out << r.name + QLatin1Char('=') + QString::number(r.count);
    return out;
}

}  // namespace

TEST(PivotCount, DistinctValuesInFirstSeenOrderWithZeroRowsBelow)
{
    // Traced: "b" three times, "a" once, "" twice, "B" once, in first-seen order. "B" stays apart
    // from "b", so matching is case-sensitive.
    std::vector<PivotRow> rows = CountDistinctValues({"b", "a", "", "b", "B", "", "b"});
    EXPECT_EQ(AsTexts(rows), QStringList({"b=3", "a=1", "=2", "B=1"}));
    // Names already counted get no zero row, nor does a name listed twice.
    AppendZeroRows(rows, {"c", "a", "c", "", "d"});
    EXPECT_EQ(AsTexts(rows), QStringList({"b=3", "a=1", "=2", "B=1", "c=0", "d=0"}));
    // Zero rows count toward the total-rows label (6 rows) but add nothing to the sum, which stays
    // 3+1+2+1 = 7.
    EXPECT_EQ(TotalRowsLabel(rows), QStringLiteral("数据总行数:6"));
    EXPECT_EQ(CountSumLabel(rows), QStringLiteral("计数求合:7"));
    // With no rows at all, the sum label is empty while the total-rows label still shows 0.
    EXPECT_EQ(CountSumLabel({}), QString());
    EXPECT_EQ(TotalRowsLabel({}), QStringLiteral("数据总行数:0"));
}

TEST(PivotCount, ZeroRowsOnlyForAdministratorsOnUnitColumns)
{
    struct Case {
        int column, role;
        ZeroRowList list;
    };
    // Each case gives column, role and expected list. Role 0 gets the full list on columns 1 and
    // 2, and role 1 gets the town's schools on column 2 only. Role 2, column 0, column 3 and
    // column -1 all get none.
    const Case cases[] = {
        {1, 0, ZeroRowList::Townships}, {2, 0, ZeroRowList::Schools}, {2, 1, ZeroRowList::SchoolsOfTown},
        {1, 1, ZeroRowList::None},      {1, 2, ZeroRowList::None},    {2, 2, ZeroRowList::None},
        {0, 0, ZeroRowList::None},      {3, 0, ZeroRowList::None},    {-1, 0, ZeroRowList::None},
    };
    // The streamed column and role name the failing case in the output.
    for (const Case& c : cases)
        EXPECT_EQ(ZeroRowListFor(c.column, c.role), c.list) << c.column << " " << c.role;
}

// zu has three schools, one of which (空校) reported nothing; 城关镇 has one.
class PivotDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TestDatabase();
        // The DELETEs run first so rows left by other tests cannot join the zero-row lists. 空镇 has
        // no school, and 空校 appears in no grid row.
        AdminExec(QStringLiteral(
            "DELETE FROM tows_account; DELETE FROM school_account;"
            "INSERT INTO tows_account VALUES ('zu','t1'),('城关镇','t2'),('空镇','t3');"
            "INSERT INTO school_account VALUES ('zu','vu','s1'),('zu','石门小学','s2'),('zu','空校','s3'),"
            "('城关镇','城关小学','s4');"));
        // Data rows: vu twice and 石门小学 once, all in zu. The fourth data column holds "" twice and
        // "x" once, which the empty-value tests rely on.
        FillMainGrid(m_main, {"乡镇", "学校", "姓名", "备注"},
                     {{"zu", "vu", "甲", ""}, {"zu", "石门小学", "乙", "x"}, {"zu", "vu", "丙", ""}});
    }

    // Fails the test when WaitForTasks returns false, so unfinished background work is reported by
    // the test that started it.
    void TearDown() override { ASSERT_TRUE(platform::WaitForTasks()); }

    // Opens the window on `column` and waits for the units without rows.
    std::unique_ptr<QINGKUANGTONGJIDLG> Pivot(int column, int role, const QString& town = QStringLiteral("zu"))
    {
        auto dlg = std::make_unique<QINGKUANGTONGJIDLG>(m_main, column, role, town);
        // The spy exists before ZeroRowsPending is checked, so an end signal arriving between the
        // check and the wait is not missed.
        QSignalSpy ended(dlg.get(), &QINGKUANGTONGJIDLG::ZeroRowsEnded);
        // When nothing is pending there is nothing to wait for; otherwise the wait allows up to 20
        // seconds.
        if (dlg->ZeroRowsPending()) {
            EXPECT_TRUE(ended.wait(20000));
        }
        return dlg;
    }

    static QStringList Result(const QINGKUANGTONGJIDLG& dlg)
    {
        QStringList out;
        const CGridCtrl& g = *dlg.ResultGrid();
        // Row 0 is the header, so result rows start at 1.
        for (int r = 1; r < g.Rows(); ++r)
            out << g.CellText(r, 0) + QLatin1Char('=') + g.CellText(r, 1);
        return out;
    }

    static QStringList Labels(const QINGKUANGTONGJIDLG& dlg)
    {
        return {dlg.TotalRowsText()->text(), dlg.CountSumText()->text()};
    }

    platform::ScriptedPrompter m_prompts;
    CGridCtrl m_main;
};

TEST_F(PivotDlgTest, SchoolColumnOfATownshipListsItsSchoolsWithoutRows)
{
    // Column 2 with role 1 and town zu lists only zu's schools, with 空校 appended at 0.
    auto dlg = Pivot(2, 1);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("统计"));
    EXPECT_EQ(dlg->ResultGrid()->CellText(0, 0), QStringLiteral("名称"));
    EXPECT_EQ(dlg->ResultGrid()->CellText(0, 1), QStringLiteral("计数"));
    EXPECT_EQ(Result(*dlg), QStringList({"vu=2", "石门小学=1", "空校=0"}));
    // The zero row makes three total rows, while the sum is 2+1+0 = 3.
    EXPECT_EQ(Labels(*dlg), QStringList({"数据总行数:3", "计数求合:3"}));

    // The county administrator sees every school of the county.
    EXPECT_EQ(Result(*Pivot(2, 0)), QStringList({"vu=2", "石门小学=1", "空校=0", "城关小学=0"}));
    // On the township column, zu counts all three rows and the other two seeded townships follow
    // at 0.
    EXPECT_EQ(Result(*Pivot(1, 0)), QStringList({"zu=3", "城关镇=0", "空镇=0"}));
    // Neither the zero-row reads nor the counts show any message.
    EXPECT_EQ(m_prompts.Texts(), QStringList());
}

TEST_F(PivotDlgTest, ColumnsWithoutZeroRows)
{
    // Without zero rows, 城关镇 and 空镇 are absent.
    EXPECT_EQ(Result(*Pivot(1, 1)), QStringList({"zu=3"}));  // a township administrator's township column
    EXPECT_EQ(Result(*Pivot(2, 2)), QStringList({"vu=2", "石门小学=1"}));
    // Column 0 holds the row numbers FillMainGrid writes, so each value counts once.
    EXPECT_EQ(Result(*Pivot(0, 0)), QStringList({"1=1", "2=1", "3=1"}));
    // Column 4 is the fourth data column, outside the unit columns, so no zero rows are added.
    auto empties = Pivot(4, 0);
    EXPECT_EQ(Result(*empties), QStringList({"=2", "x=1"}));
    // Two distinct values give two total rows, but the sum is 3 because "" is counted twice.
    EXPECT_EQ(Labels(*empties), QStringList({"数据总行数:2", "计数求合:3"}));
    // Nothing selected yet: every row is the empty value.
    EXPECT_EQ(Result(*Pivot(-1, 0)), QStringList({"=3"}));
}

TEST_F(PivotDlgTest, LabelsOfAGridWithoutDataRows)
{
    // Keeps only the header row, leaving no data rows.
    m_main.SetRows(1);
    auto none = Pivot(4, 0);
    EXPECT_EQ(Result(*none), QStringList());
    EXPECT_EQ(Labels(*none), QStringList({"数据总行数:0", ""}));
    auto zero = Pivot(2, 1);
    // With nothing counted, every row comes from the zero-row list, so the order is the server's
    // rather than first-seen.
    EXPECT_EQ(Result(*zero), QStringList({"vu=0", "空校=0", "石门小学=0"}));  // the server's order
    // Zero rows alone still give a sum label of 0; only an empty row list leaves that label blank.
    EXPECT_EQ(Labels(*zero), QStringList({"数据总行数:3", "计数求合:0"}));
}

TEST_F(PivotDlgTest, ZeroRowsMissWhenTheListCannotBeRead)
{
    // Renaming the table makes the school list unreadable while the window is built. It is renamed
    // back straight away so later tests find it.
    AdminExec(QStringLiteral("RENAME TABLE school_account TO school_account_gone"));
    auto dlg = Pivot(2, 0);
    AdminExec(QStringLiteral("RENAME TABLE school_account_gone TO school_account"));
    // Only counted schools appear: the failed read adds no zero rows and shows no message.
    EXPECT_EQ(Result(*dlg), QStringList({"vu=2", "石门小学=1"}));
    EXPECT_EQ(Labels(*dlg), QStringList({"数据总行数:2", "计数求合:3"}));
    EXPECT_EQ(m_prompts.Texts(), QStringList());
}

TEST_F(PivotDlgTest, HeaderClickSortsAndEnterKeepsTheWindowOpen)
{
    auto dlg = Pivot(2, 1);
    dlg->show();
    CGridCtrl& g = *dlg->ResultGrid();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // The header cell of the count column; clicking it sorts the result rows.
    const QRect header = *g.CellRect(0, 1);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, header.center());
    // The first click sorts counts ascending (0, 1, 2) and the second click reverses them.
    EXPECT_EQ(Result(*dlg), QStringList({"空校=0", "石门小学=1", "vu=2"}));
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_EQ(Result(*dlg), QStringList({"vu=2", "石门小学=1", "空校=0"}));

    // Return leaves the window open while Escape closes it.
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
}

// Counts sort as numbers (as text, 10 and 100 would come before 9); names by their text.
TEST_F(PivotDlgTest, CountsSortAsNumbers)
{
    QList<QStringList> rows;
    // Builds 9 + 2 + 100 + 10 = 121 rows whose fourth data column holds the four values.
    for (const auto& [value, times] : {std::pair{"九", 9}, {"二", 2}, {"百", 100}, {"十", 10}})
        for (int i = 0; i < times; ++i)
            rows << QStringList{"zu", "vu", "甲", QString::fromUtf8(value)};
    FillMainGrid(m_main, {"乡镇", "学校", "姓名", "备注"}, rows);
    auto dlg = Pivot(4, 0);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    CGridCtrl& g = *dlg->ResultGrid();
    const QRect count = *g.CellRect(0, 1);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, count.center());
    // Ascending by number: 2, 9, 10, 100.
    EXPECT_EQ(Result(*dlg), QStringList({"二=2", "九=9", "十=10", "百=100"}));
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, count.center());
    EXPECT_EQ(Result(*dlg), QStringList({"百=100", "十=10", "九=9", "二=2"}));
    // Clicking the name header sorts by the names' text instead of the counts.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.CellRect(0, 0)->center());
    EXPECT_EQ(Result(*dlg), QStringList({"百=100", "二=2", "九=9", "十=10"}));  // GBK order: bai, er, jiu, shi
}
