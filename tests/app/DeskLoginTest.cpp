/*
 * Checks which roles each desk's database account may log in as, driving the login dialog with
 * real keys and clicks. It then logs the main window straight in, to report as a school and to
 * browse as a township. SetUp seeds township and school accounts plus a listed table holding one
 * row of school vu and one of another town's school, then runs the accounts script. The role, the
 * current unit and the prompt recorder are shared state, so each test and each case resets them
 * first. Every action that starts background work is followed by platform::WaitForTasks before its
 * results are checked.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/CTarnwellDlg.h"
#include "app/LOGINDLG.h"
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
using testsupport::Desk;

namespace {

// Township zu with its school vu and a listed table holding a row of vu and one of another
// school; then the three accounts of sql/accounts.sql.
class DeskLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called for its side effect; the settings it returns are not used here.
        testsupport::TestDatabase();
        // The listed table gets rows of two schools so the tests can see a desk reach only its own
        // school's row. The tablename row puts the table in the window's table list.
        AdminExec(QStringLiteral(
            "DELETE FROM tablename; DELETE FROM tows_account; DELETE FROM school_account;"
            "INSERT INTO tows_account VALUES ('zu','zu-pw'),('城关镇','cg-pw');"
            "INSERT INTO school_account VALUES ('zu','vu','vu-pw'),('城关镇','城关小学','cgx-pw');"
            "DROP TABLE IF EXISTS 表_名单, 表_名单info;"
            "CREATE TABLE 表_名单 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,年级  "
            "text,PRIMARY KEY ( id ));"
            "CREATE TABLE 表_名单info (姓名 text,年级 text);"
            "INSERT INTO 表_名单info(姓名,年级) VALUE('非空','年级');"
            "INSERT INTO 表_名单 (乡镇,学校,姓名,年级) VALUES "
            "('zu','vu','旧','高一'),('城关镇','城关小学','别校','高二');"
            "INSERT INTO tablename(Name) VALUES ('表_名单')"));
        const testsupport::ScriptRun run = testsupport::RunAccountsScript();
        // The accounts script must succeed; its output is printed if it does not.
        ASSERT_EQ(run.status, 0) << run.output.toStdString();
        // Role and unit carry over between tests, so each test starts logged out.
        SetUserRole(RoleNone);
        SetCurrentUnit({});
    }

    // Waits for background tasks so none from this test runs on into the next test's reseeded
    // tables.
    void TearDown() override { platform::WaitForTasks(); }

    static void UseDesk(Desk desk)
    {
        testsupport::UseDesk(desk);
        // Every desk gets the same county password, "county579", stored as its hash.
        db::Settings().countyPasswordSha256 = HashPassword(QStringLiteral("county579"));
    }

    // Logs `window` in as `role` of `unit` (the dialog's part done) and waits for the catalogue.
    static void LogIn(CTarnwellDlg& window, int role, const LoginUnit& unit)
    {
        // Skips the login dialog: role and unit are set directly, then the dialog-done slot is
        // called with no role delay. The spy is made before that call, so an emission during the
        // call still counts; that is why a failed wait passes when the count is already above
        // zero. The signal's first argument must be true.
        window.Initialise(false);
        SetUserRole(role);
        SetCurrentUnit(unit);
        window.SetRoleDelayMs(0);
        QSignalSpy loaded(&window, &CTarnwellDlg::CatalogLoaded);
        window.WM_LOGIN_DONE();
        ASSERT_TRUE(loaded.wait(20000) || loaded.count() > 0);
        ASSERT_TRUE(platform::WaitForTasks());
        ASSERT_TRUE(loaded.at(0).at(0).toBool());
    }

    static void Choose(QComboBox* list, const QString& text)
    {
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice. The
        // signal is therefore sent by hand, to run the same slot a real pick would.
        emit list->activated(index);
        ASSERT_TRUE(platform::WaitForTasks());
    }

    // Records each prompt the code shows, in place of real message boxes.
    platform::ScriptedPrompter m_prompts;
};

}  // namespace

TEST_F(DeskLoginTest, EachDeskLogsInItsRolesThroughTheLoginRoutineAndIsRefusedTheOthers)
{
    // Each case gives a desk, the role chosen in the dialog, the typed password, the expected
    // outcome, and the town and school the login must set. For example, the reporting desk given a
    // township's password for a school login is Wrong, while the township desk may log a school in
    // but gets NoRights for the county.
    enum Outcome { Accepted, Wrong, NoRights };
    const struct {
        Desk desk;
        int role;
        const char* password;
        Outcome outcome;
        const char* town;
        const char* school;
    } cases[] = {
        {Desk::Reporting, RoleSchool, "vu-pw", Accepted, "zu", "vu"},
        {Desk::Reporting, RoleSchool, "cgx-pw", Accepted, "城关镇", "城关小学"},
        {Desk::Reporting, RoleSchool, "zu-pw", Wrong, "", ""},  // a township's is not a school's
        {Desk::Reporting, RoleSchool, "VU-PW", Wrong, "", ""},
        {Desk::Reporting, RoleSchool, "x' OR '1'='1", Wrong, "", ""},
        {Desk::Reporting, RoleTownship, "zu-pw", NoRights, "", ""},
        {Desk::Reporting, RoleCounty, "county579", NoRights, "", ""},
        {Desk::Township, RoleTownship, "cg-pw", Accepted, "城关镇", ""},
        {Desk::Township, RoleTownship, "vu-pw", Wrong, "", ""},
        {Desk::Township, RoleSchool, "vu-pw", Accepted, "zu", "vu"},
        {Desk::Township, RoleCounty, "county579", NoRights, "", ""},
        {Desk::County, RoleCounty, "county579", Accepted, "", ""},
        {Desk::County, RoleCounty, "579", Wrong, "", ""},
        {Desk::County, RoleTownship, "zu-pw", Accepted, "zu", ""},
        {Desk::County, RoleSchool, "zu-pw", Wrong, "", ""},
    };
    // Desk, role, unit and prompts are reset for every case, since all of them outlive a login.
    for (const auto& c : cases) {
        UseDesk(c.desk);
        SetUserRole(RoleNone);
        SetCurrentUnit({});
        m_prompts.Clear();
        LOGINDLG dialog;
        QSignalSpy done(&dialog, &LOGINDLG::WM_LOGIN_DONE);
        dialog.show();
        // The role's number is used directly as its index in the role list.
        dialog.RoleList()->setCurrentIndex(c.role);
        QTest::keyClicks(dialog.PasswordEdit(), QString::fromUtf8(c.password));
        QTest::mouseClick(dialog.LoginButton(), Qt::LeftButton);
        ASSERT_TRUE(platform::WaitForTasks());
        // The failure note carries the password, the desk's number and every prompt shown.
        const std::string what = QStringLiteral("%1 on desk %2: %3")
                                     .arg(QString::fromUtf8(c.password))
                                     .arg(int(c.desk))
                                     .arg(m_prompts.Texts().join(u'\n'))
                                     .toStdString();
        // Only an accepted login emits WM_LOGIN_DONE (once) and sets role and unit. A refused one
        // leaves RoleNone and an empty unit.
        EXPECT_EQ(done.count(), c.outcome == Accepted ? 1 : 0) << what;
        EXPECT_EQ(UserRole(), c.outcome == Accepted ? c.role : RoleNone) << what;
        EXPECT_EQ(CurrentUnit().town, QString::fromUtf8(c.town)) << what;
        EXPECT_EQ(CurrentUnit().school, QString::fromUtf8(c.school)) << what;
        if (c.outcome == Accepted) {
            EXPECT_EQ(m_prompts.Count(), 0) << what;
        } else if (c.outcome == Wrong) {
            EXPECT_EQ(m_prompts.Texts(), QStringList{QStringLiteral("密码错误.")}) << what;
        } else {
            // A refusal for rights is exactly one prompt, whose first sentence names the role; the
            // full text is checked below.
            ASSERT_EQ(m_prompts.Count(), 1) << what;
            EXPECT_TRUE(m_prompts.Texts().at(0).startsWith(
                QStringLiteral("此电脑的数据库账号没有管理权限, 不能以%1登录.").arg(RoleNames().at(c.role))))
                << what;
        }
    }
    // The whole text, for the county on a school's desk.
    const QString account = testsupport::DeskSettings(Desk::Reporting).user + QStringLiteral("@%");
    UseDesk(Desk::Reporting);
    // Called directly, without the dialog, CheckLogin returns the outcome kind and the whole error
    // text.
    const LoginOutcome refused = CheckLogin(RoleCounty, QStringLiteral("county579"), db::Settings());
    EXPECT_EQ(refused.kind, LoginOutcome::NoRights);
    EXPECT_EQ(
        refused.error,
        QStringLiteral(
            "此电脑的数据库账号没有管理权限, 不能以县级管理用户登录.\n此电脑的数据库账号 %1 是学校上报账号; "
            "请在县教育局的电脑上登录, 或请管理员检查此电脑的数据库账号(配置文件 [database] 段的 user).")
            .arg(account));
}

// Logged in as school vu, the grid shows the header and vu's row only. The report replaces vu's
// earlier row with the grid's two rows, leaves the other school's row alone, and asks one
// question, answered yes. Row 1 keeps the grade 高一 from the earlier row, so the stored rows read
// 张三|高一 and 李四|高二, after 别校 in id order.
TEST_F(DeskLoginTest, SchoolDeskReportsThroughTheWindow)
{
    UseDesk(Desk::Reporting);
    CTarnwellDlg window;
    LogIn(window, RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(window.TableList(), QStringLiteral("表_名单"));
    CGridCtrl* grid = window.Grid();
    ASSERT_EQ(grid->Rows(), 2);
    // As these checks use it, column 3 holds the name and column 4 the grade.
    EXPECT_EQ(grid->CellText(1, 3), QStringLiteral("旧"));

    grid->AppendRows(1);
    grid->SetCellText(1, 3, QStringLiteral("张三"));
    grid->SetCellText(2, 3, QStringLiteral("李四"));
    grid->SetCellText(2, 4, QStringLiteral("高二"));
    m_prompts.AnswerYes();
    QTest::mouseClick(window.ReportButton(), Qt::LeftButton);
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(m_prompts.Count(), 1) << m_prompts.Texts().join(u'\n').toStdString();
    EXPECT_EQ(window.ReportLogWindow()->Lines(),
              QStringList({"->   程序开始上报表格数据...", "->   程序已将上次上报数据删除.",
                           "->   此次成功上报:2条数据,请核对."}));
    const QString user = db::Settings().user;
    // The report runs under the reporting desk's own account; the settings' user is not switched.
    EXPECT_EQ(user, testsupport::DeskSettings(Desk::Reporting).user);
    EXPECT_EQ(AdminScalar(QStringLiteral(
                  "SELECT GROUP_CONCAT(CONCAT_WS('|',乡镇,学校,姓名,年级) ORDER BY id SEPARATOR ';') "
                  "FROM 表_名单")),
              QStringLiteral("城关镇|城关小学|别校|高二;zu|vu|张三|高一;zu|vu|李四|高二"));
}

TEST_F(DeskLoginTest, TownshipDeskLoadsItsSchoolsAndTheTownshipSummary)
{
    // A second zu school with one row, so the township sees two schools. The summary lists both
    // schools' rows (column 2 the school, column 3 the name) and leaves out 城关镇's school.
    AdminExec(
        QStringLiteral("INSERT INTO school_account VALUES ('zu','石门小学','sm-pw');"
                       "INSERT INTO 表_名单 (乡镇,学校,姓名,年级) VALUES ('zu','石门小学','石','高三')"));
    UseDesk(Desk::Township);
    CTarnwellDlg window;
    LogIn(window, RoleTownship, {QStringLiteral("zu"), {}});
    Choose(window.TableList(), QStringLiteral("表_名单"));
    EXPECT_EQ(window.SchoolList()->count(), 2);
    Choose(window.SchoolList(), QStringLiteral("石门小学"));
    ASSERT_EQ(window.Grid()->Rows(), 2);
    EXPECT_EQ(window.Grid()->CellText(1, 3), QStringLiteral("石"));

    QTest::mouseClick(window.TownSummaryButton(), Qt::LeftButton);
    ASSERT_TRUE(platform::WaitForTasks());
    CGridCtrl* grid = window.Grid();
    QStringList names;
    for (int r = 1; r < grid->Rows(); ++r)
        names << grid->CellText(r, 2) + u'/' + grid->CellText(r, 3);
    EXPECT_EQ(names, QStringList({"vu/旧", "石门小学/石"}));
    EXPECT_EQ(m_prompts.Count(), 0) << m_prompts.Texts().join(u'\n').toStdString();
    const QString user = db::Settings().user;
    EXPECT_EQ(user, testsupport::DeskSettings(Desk::Township).user);
}
