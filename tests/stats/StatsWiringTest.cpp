/*
 * Tests how CTarnwellDlg, the main window, wires up the statistics and pivot windows. SetUp seeds
 * two tables, 表_资助 with grade and category in columns 4 and 5 and 表_名册 with category in column 3,
 * and registers both in tablename. It then initialises the window without a role and logs in as
 * county administrator, waiting for CatalogLoaded and every task. Choose picks a table in the
 * combo box as a user would and waits for it to load. The tests check that the statistics window
 * is made once and keeps its column positions, that the summary lock reaches that modeless window,
 * and that the grid's pivot command uses the last selected column.
 */
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "StatsTestSupport.h"
#include "app/CTarnwellDlg.h"
#include "app/RoleRules.h"
#include "app/UserRole.h"
#include "grid/GridTypes.h"
#include "platform/ManualResetEvent.h"
#include "platform/TaskRunner.h"
#include "stats/CStatisticsDlg.h"
#include "stats/QINGKUANGTONGJIDLG.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using namespace app;
using testsupport::AdminExec;

namespace {

// Two tables with grade and category in different columns, and the county administrator.
class StatsWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TestDatabase();
        // Each info table gives the types of the columns after 学校, in the table's order; 表_名册info
        // puts 贫困类型 first, matching its column 3.
        AdminExec(QStringLiteral(
            "DELETE FROM tablename; DELETE FROM tows_account; DELETE FROM school_account;"
            "INSERT INTO tows_account VALUES ('zu','t1'),('城关镇','t2');"
            "INSERT INTO school_account VALUES ('zu','vu','s1'),('城关镇','城关小学','s2');"
            "DROP TABLE IF EXISTS 表_资助, 表_资助info, 表_名册, 表_名册info;"
            "CREATE TABLE 表_资助 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名 text,年级 text,"
            "类型 text,PRIMARY KEY (id));"
            "CREATE TABLE 表_资助info (姓名 text,年级 text,类型 text);"
            "INSERT INTO 表_资助info VALUE('非空','年级','贫困类型');"
            "CREATE TABLE 表_名册 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,类型 text,姓名 text,"
            "PRIMARY KEY (id));"
            "CREATE TABLE 表_名册info (类型 text,姓名 text);"
            "INSERT INTO 表_名册info VALUE('贫困类型','非空');"
            "INSERT INTO tablename(Name) VALUES ('表_资助'),('表_名册');"));
        // Initialise runs without a role or unit; the county role is set before WM_LOGIN_DONE so
        // login completes as county administrator.
        SetUserRole(RoleNone);
        SetCurrentUnit({});
        m_window.Initialise(false);
        SetUserRole(RoleCounty);
        m_window.SetRoleDelayMs(0);
        // The spy exists before login, so a catalog that loads at once is still recorded.
        QSignalSpy loaded(&m_window, &CTarnwellDlg::CatalogLoaded);
        m_window.WM_LOGIN_DONE();
        EXPECT_TRUE(loaded.count() > 0 || loaded.wait(20000));
        EXPECT_TRUE(platform::WaitForTasks());
    }

    void TearDown() override { ASSERT_TRUE(platform::WaitForTasks()); }

    void Choose(const QString& table)
    {
        QComboBox* list = m_window.TableList();
        const int index = list->findText(table);
        ASSERT_GE(index, 0);
        list->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
        // emitted by hand.
        emit list->activated(index);
        ASSERT_TRUE(platform::WaitForTasks());
    }

    platform::ScriptedPrompter m_prompts;
    CTarnwellDlg m_window;
};

TEST_F(StatsWiringTest, StatisticsWindowIsMadeOnceAndKeepsItsColumns)
{
    Choose(QStringLiteral("表_资助"));
    FillMainGrid(*m_window.Grid(), {"乡镇", "学校", "姓名", "年级", "类型"},
                 {{"zu", "vu", "甲", "小学一年级", "三农村低保家庭学生"}});
    QAction* command = m_window.Command(ID_STATISTICS);
    ASSERT_TRUE(command && command->isEnabled());
    // The first trigger creates the statistics window and reads its grade and category positions
    // from 表_资助.
    command->trigger();
    stats::CStatisticsDlg* dlg = m_window.StatisticsWindow();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("七类学生统计表"));
    EXPECT_EQ(dlg->GradeColumn(), 4);
    EXPECT_EQ(dlg->CategoryColumn(), 5);
    EXPECT_TRUE(dlg->SchoolsLoaded());

    // Another table, with its category in column 3, and the window opened again.
    dlg->close();
    Choose(QStringLiteral("表_名册"));
    FillMainGrid(*m_window.Grid(), {"乡镇", "学校", "类型", "姓名"},
                 {{"zu", "vu", "三农村低保家庭学生", "乙"}, {"zu", "vu", "三农村低保家庭学生", "丙"}});
    command->trigger();
    // The second trigger reuses the window, and its positions still come from 表_资助.
    EXPECT_EQ(m_window.StatisticsWindow(), dlg);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->GradeColumn(), 4);
    EXPECT_EQ(dlg->CategoryColumn(), 5);
    EXPECT_EQ(m_prompts.Texts(), QStringList());

    // Counting reads the old positions: column 5 is beyond this grid, so nothing matches.
    QSignalSpy ended(dlg, &stats::CStatisticsDlg::CountEnded);
    QTest::mouseClick(dlg->CountButton(), Qt::LeftButton);
    ASSERT_TRUE(ended.count() > 0 || ended.wait(20000));
    // Row 2 is the first school; every data column stays empty.
    for (int c = 2; c < 114; ++c)
        EXPECT_EQ(dlg->StatisticsGrid()->CellText(2, c), QString()) << c;
}

// The window is modeless, so the main window's lock must reach it: a count while a summary
// streams into the grid would count a half-filled table and say it had finished.
TEST_F(StatsWiringTest, NoCountWhileASummaryLoads)
{
    // Two rows in the table, so the summary load has data to stream.
    AdminExec(QStringLiteral("INSERT INTO 表_资助 (乡镇,学校,姓名,年级,类型) VALUES "
                             "('zu','vu','甲','小学一年级','三农村低保家庭学生'),('zu','vu','乙','小学一年级','三农村低保家庭学生')"));
    Choose(QStringLiteral("表_资助"));
    m_window.show();
    m_window.Command(ID_STATISTICS)->trigger();
    stats::CStatisticsDlg* dlg = m_window.StatisticsWindow();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(platform::WaitForTasks());
    ASSERT_TRUE(dlg->CountButton()->isEnabled());

    // The summary is held once its statement has been accepted, before its rows are in.
    QSemaphore accepted;
    platform::ManualResetEvent release;
    // Called as the summary loads; with 0 rows the statement has been accepted, and the load
    // blocks until release is set.
    m_window.SetSummaryObserver([&](int rows) {
        if (rows == 0) {
            accepted.release();
            release.Wait();
        }
    });
    QSignalSpy ended(dlg, &stats::CStatisticsDlg::CountEnded);
    // The county summary button starts the load that takes the lock.
    QTest::mouseClick(m_window.CountySummaryButton(), Qt::LeftButton);
    ASSERT_TRUE(accepted.tryAcquire(1, 20000));
    // The lock reaches the modeless window: its count button is disabled.
    EXPECT_FALSE(dlg->CountButton()->isEnabled());
    QTest::mouseClick(dlg->CountButton(), Qt::LeftButton);
    // Neither the click on the disabled button nor a direct StartCount may count: no CountEnded
    // and no message.
    dlg->StartCount();
    release.Set();
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(m_prompts.Texts(), QStringList());

    // Loaded: the count runs on the whole summary.
    EXPECT_TRUE(dlg->CountButton()->isEnabled());
    QTest::mouseClick(dlg->CountButton(), Qt::LeftButton);
    ASSERT_TRUE(ended.count() > 0 || ended.wait(20000));
    EXPECT_EQ(m_prompts.Texts(), QStringList({"统计完成."}));
    // Both rows are counted once the load has finished, giving 2 in column 35 for zu/vu.
    EXPECT_EQ(dlg->StatisticsGrid()->CellText(2, 35), QStringLiteral("2"));
    // Cleared so later loads are not held.
    m_window.SetSummaryObserver({});
}

TEST_F(StatsWiringTest, GridPivotCountsTheColumnOfTheLastSelection)
{
    Choose(QStringLiteral("表_资助"));
    CGridCtrl* grid = m_window.Grid();
    FillMainGrid(*grid, {"乡镇", "学校", "姓名", "年级", "类型"},
                 {{"zu", "vu", "甲", "", ""}, {"zu", "vu", "乙", "", ""}});
    m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    // Clicking cell (2, 2) moves the selection anchor to column 2, the school column.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(2, 2)->center());
    ASSERT_EQ(m_window.SelectionAnchor.col, 2);

    grid->OnContextCommand(grid::ID_GRID_PIVOT);
    stats::QINGKUANGTONGJIDLG* dlg = m_window.PivotWindow();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->PivotColumn(), 2);
    // The pivot window is modal, unlike the statistics window.
    EXPECT_TRUE(dlg->isModal());
    ASSERT_TRUE(platform::WaitForTasks());
    // Lets queued results reach the pivot's grid before it is read.
    QCoreApplication::processEvents();
    // The county role lists every school, so 城关小学 follows vu at 0.
    EXPECT_EQ(dlg->ResultGrid()->Rows(), 3);  // vu, and 城关小学 with 0
    EXPECT_EQ(dlg->ResultGrid()->CellText(1, 0), QStringLiteral("vu"));
    EXPECT_EQ(dlg->ResultGrid()->CellText(1, 1), QStringLiteral("2"));
    EXPECT_EQ(dlg->ResultGrid()->CellText(2, 1), QStringLiteral("0"));
    dlg->close();
    // close() schedules deletion; delivering DeferredDelete destroys the window, and the main
    // window then reports none.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_window.PivotWindow(), nullptr);
}

}  // namespace
