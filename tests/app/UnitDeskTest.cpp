/*
 * Drives the main window's school and township desks against a test database, each desk running on
 * its unit's own account. The fixture rebuilds the account tables and a listed table, runs the
 * units script, and clears role and unit. LogIn stands in for the login dialog: it sets role and
 * unit itself, then raises the login-done step. Choose picks a list entry the way a user would,
 * and each test ends by waiting for background tasks.
 */
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/CTarnwellDlg.h"
#include "app/LoginCheck.h"
#include "app/UserRole.h"
#include "grid/CGridCtrl.h"
#include "platform/TaskRunner.h"
#include "support/DeskAccounts.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "workspace/CCHECKDLG.h"

using namespace app;
using testsupport::AdminExec;
using testsupport::AdminScalar;

namespace {

// Township zu with its school vu and a listed table holding a row of vu and one of another
// township's school; then the unit accounts of sql/setup/units.sql.
class UnitDeskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called for its effect only; the settings it returns are not kept here.
        testsupport::TestDatabase();
        // Three rows: one of vu, one of 城关镇's school, one of zu's other school 石门小学, so each test
        // can tell its unit's rows from the rest; the tablename row is what the tests pick from
        // the window's table list.
        AdminExec(QStringLiteral(
            "DELETE FROM tablename; DELETE FROM tows_account; DELETE FROM school_account;"
            "INSERT INTO tows_account VALUES ('zu','zu-pw'),('城关镇','cg-pw');"
            "INSERT INTO school_account VALUES ('zu','vu','vu-pw'),('zu','石门小学','sm-pw'),"
            "('城关镇','城关小学','cgx-pw');"
            "DROP TABLE IF EXISTS 表_名单, 表_名单info;"
            "CREATE TABLE 表_名单 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,年级  "
            "text,PRIMARY KEY ( id ),KEY town_school (乡镇(50),学校(50)));"
            "CREATE TABLE 表_名单info (姓名 text,年级 text);"
            "INSERT INTO 表_名单info(姓名,年级) VALUE('非空','年级');"
            "INSERT INTO 表_名单 (乡镇,学校,姓名,年级) VALUES "
            "('zu','vu','旧','高一'),('城关镇','城关小学','别校','高二'),('zu','石门小学','石','高三');"
            "INSERT INTO tablename(Name) VALUES ('表_名单')"));
        const testsupport::ScriptRun run = testsupport::RunUnitsScript();
        // A nonzero status fails set-up and prints the script's output.
        ASSERT_EQ(run.status, 0) << run.output.toStdString();
        // Start from no role and no unit so nothing carries over between tests.
        SetUserRole(RoleNone);
        SetCurrentUnit({});
    }

    void TearDown() override { platform::WaitForTasks(); }

    // Logs `window` in as `role` of `unit` (the dialog's part done) and waits for the catalogue.
    static void LogIn(CTarnwellDlg& window, int role, const LoginUnit& unit)
    {
        window.Initialise(false);
        SetUserRole(role);
        SetCurrentUnit(unit);
        window.SetRoleDelayMs(0);
        // The spy exists before WM_LOGIN_DONE so a CatalogLoaded raised during that call is still
        // counted, which is why the wait also accepts a count already above zero.
        QSignalSpy loaded(&window, &CTarnwellDlg::CatalogLoaded);
        window.WM_LOGIN_DONE();
        ASSERT_TRUE(loaded.wait(20000) || loaded.count() > 0);
        ASSERT_TRUE(platform::WaitForTasks());
        // The signal's first argument must be true: the catalogue loaded.
        ASSERT_TRUE(loaded.at(0).at(0).toBool());
    }

    static void Choose(QComboBox* list, const QString& text)
    {
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->setCurrentIndex(index);
        // setCurrentIndex alone does not raise activated, which Qt keeps for user choices, so it
        // is emitted here to run the window's handler; the wait lets the load it starts finish.
        emit list->activated(index);
        ASSERT_TRUE(platform::WaitForTasks());
    }

    platform::ScriptedPrompter m_prompts;
};

}  // namespace

// The school's desk, on the school's own account in its view database, reports through the
// window with the program's own statements; the other schools' rows stay as they were.
TEST_F(UnitDeskTest, SchoolReportsThroughTheWindowOnItsOwnAccount)
{
    const testsupport::UnitAccount school = testsupport::SchoolAccount(QStringLiteral("zu"), QStringLiteral("vu"));
    testsupport::UseUnit(school);
    CTarnwellDlg window;
    LogIn(window, RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(window.TableList(), QStringLiteral("表_名单"));
    CGridCtrl* grid = window.Grid();
    // Row 0 is the header: 2 rows means the single vu row 旧, with the other schools' rows left
    // out.
    ASSERT_EQ(grid->Rows(), 2);
    EXPECT_EQ(grid->CellText(1, 3).toStdString(), "旧");

    // Row 1 keeps 高一 from 旧 and takes the name 张三; the appended row 2 becomes 李四/高二, the two rows
    // the log counts.
    grid->AppendRows(1);
    grid->SetCellText(1, 3, QStringLiteral("张三"));
    grid->SetCellText(2, 3, QStringLiteral("李四"));
    grid->SetCellText(2, 4, QStringLiteral("高二"));
    // Answers the report's one confirmation; Count then checks no other prompt appeared.
    m_prompts.AnswerYes();
    QTest::mouseClick(window.ReportButton(), Qt::LeftButton);
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(m_prompts.Count(), 1) << m_prompts.Texts().join(u'\n').toStdString();
    EXPECT_EQ(window.ReportLogWindow()->Lines(),
              QStringList({"->   程序开始上报表格数据...", "->   程序已将上次上报数据删除.",
                           "->   此次成功上报:2条数据,请核对."}));
    EXPECT_EQ(db::Settings().user.toStdString(), school.user.toStdString());
    // The old vu row is gone and the reported rows come last with new ids, after the untouched 城关镇
    // and 石门小学 rows.
    EXPECT_EQ(AdminScalar(QStringLiteral(
                  "SELECT GROUP_CONCAT(CONCAT_WS('|',乡镇,学校,姓名,年级) ORDER BY id SEPARATOR ';') "
                  "FROM 表_名单")).toStdString(),
              "城关镇|城关小学|别校|高二;zu|石门小学|石|高三;zu|vu|张三|高一;zu|vu|李四|高二");
}

// The township's desk, on its own account, loads its schools' rows and its summary; another
// township's school is neither listed nor summed.
TEST_F(UnitDeskTest, TownshipLoadsItsSchoolsAndItsSummaryOnItsOwnAccount)
{
    testsupport::UseUnit(testsupport::TownAccount(QStringLiteral("zu")));
    CTarnwellDlg window;
    // A township unit has no school, hence the empty second field.
    LogIn(window, RoleTownship, {QStringLiteral("zu"), {}});
    Choose(window.TableList(), QStringLiteral("表_名单"));
    // Only zu's schools, vu and 石门小学; 城关小学 belongs to 城关镇.
    EXPECT_EQ(window.SchoolList()->count(), 2);
    Choose(window.SchoolList(), QStringLiteral("石门小学"));
    ASSERT_EQ(window.Grid()->Rows(), 2);
    EXPECT_EQ(window.Grid()->CellText(1, 3).toStdString(), "石");

    // In the summary grid column 2 holds the school and column 3 the name; rows run from 1 past
    // the header.
    QTest::mouseClick(window.TownSummaryButton(), Qt::LeftButton);
    ASSERT_TRUE(platform::WaitForTasks());
    CGridCtrl* grid = window.Grid();
    QStringList names;
    for (int r = 1; r < grid->Rows(); ++r)
        names << grid->CellText(r, 2) + u'/' + grid->CellText(r, 3);
    EXPECT_EQ(names.join(u',').toStdString(), "vu/旧,石门小学/石");
    EXPECT_EQ(m_prompts.Count(), 0) << m_prompts.Texts().join(u'\n').toStdString();
}
