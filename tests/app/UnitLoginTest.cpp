/*
 * Logs each unit in through the real login dialog and checks that later work runs on the unit's
 * own server account and database. It also checks that wrong or missing input is refused with the
 * expected prompt, and that passwords reach neither the diagnostic log nor the server's process
 * list. Watch gathers that evidence: it captures messages of the tarnwell.db category and, on a
 * second connection in its own thread, polls the process list for other connections' statements
 * until Stop. The fixture keeps the desk's directory-account settings and reinstalls them before
 * every login, so each case starts as a fresh desk.
 */
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "admin/CTownCLS.h"
#include "app/CTarnwellDlg.h"
#include "app/LOGINDLG.h"
#include "app/LoginCheck.h"
#include "app/UserRole.h"
#include "db/AccountKind.h"
#include "db/Session.h"
#include "db/UnitAccounts.h"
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

// Guards g_dbLog, which the message handler may fill from any thread that logs.
QMutex g_logMutex;
QStringList g_dbLog;

// Installed by Watch; keeps only tarnwell.db messages and passes nothing on to the handler it
// replaced.
void CollectDbLog(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (qstrcmp(context.category, "tarnwell.db") == 0) {
        QMutexLocker lock(&g_logMutex);
        g_dbLog << text;
    }
}

// Everything the diagnostic log writes and every statement another connection sees running,
// while it lives.
class Watch {
public:
    Watch()
    {
        g_dbLog.clear();
        m_previous = qInstallMessageHandler(CollectDbLog);
        // Turns on debug output for tarnwell.db so those messages reach CollectDbLog at all.
        QLoggingCategory::setFilterRules(QStringLiteral("tarnwell.db.debug=true"));
        const db::ConnectionSettings admin = testsupport::ServerSettings();
        // The watcher has its own connection with the server settings; CONNECTION_ID() keeps its
        // own polling query out of what it records.
        m_thread = std::thread([this, admin] {
            db::Session watcher(admin);
            watcher.SetRetryQuestion(false);
            // If Open fails the thread just returns and m_seen stays empty.
            if (!watcher.Open())
                return;
            // Polls without pause until Stop sets m_stop, so a statement is caught only while it
            // runs, and one seen by several polls is recorded each time.
            while (!m_stop) {
                db::Result r = watcher.Query(QStringLiteral(
                    "SELECT INFO FROM information_schema.PROCESSLIST WHERE ID<>CONNECTION_ID() AND INFO IS NOT NULL"));
                QMutexLocker lock(&m_mutex);
                while (r.Next())
                    m_seen << r.Value(0);
            }
        });
    }
    ~Watch() { Stop(); }
    // The log and the process list, one text.
    QString Stop()
    {
        // Only the first call joins and restores logging; a later call, such as the destructor's,
        // just returns the text again.
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            QLoggingCategory::setFilterRules(QString());
            qInstallMessageHandler(m_previous);
        }
        QMutexLocker lock(&g_logMutex);
        // Log lines first, then the process list, as one text the tests search for names and
        // passwords.
        return g_dbLog.join(u'\n') + u'\n' + m_seen.join(u'\n');
    }

private:
    // Handler in place before the Watch, put back by Stop.
    QtMessageHandler m_previous = nullptr;
    std::atomic<bool> m_stop{false};
    QMutex m_mutex;
    QStringList m_seen;
    std::thread m_thread;
};

// Township zu with its school vu and 城关镇 with 城关小学, a listed table with a row of vu
// and one of 城关小学; the unit accounts made by the set-up; the desk's settings hold the
// directory account, as a desk's file does.
class UnitLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TestDatabase();
        // One school per township with numbered passwords, so the cases below can try one unit's
        // password on another.
        AdminExec(QStringLiteral(
            "DELETE FROM tablename; DELETE FROM tows_account; DELETE FROM school_account;"
            "INSERT INTO tows_account VALUES ('zu','zu-pw-1'),('城关镇','cg-pw-1');"
            "INSERT INTO school_account VALUES ('zu','vu','vu-pw-1'),('城关镇','城关小学','cgx-pw-1');"
            "DROP TABLE IF EXISTS 表_名单, 表_名单info;"
            "CREATE TABLE 表_名单 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,年级  "
            "text,PRIMARY KEY ( id ));"
            "CREATE TABLE 表_名单info (姓名 text,年级 text);"
            "INSERT INTO 表_名单info(姓名,年级) VALUE('非空','年级');"
            "INSERT INTO 表_名单 (乡镇,学校,姓名,年级) VALUES "
            "('zu','vu','旧','高一'),('城关镇','城关小学','别校','高二');"
            "INSERT INTO tablename(Name) VALUES ('表_名单')"));
        const testsupport::ScriptRun run = testsupport::RunUnitsScript();
        ASSERT_EQ(run.status, 0) << run.output.toStdString();
        // TestDatabase's settings with the directory account's user and password stand for the
        // desk's settings file; their database is the base a unit login must remember.
        m_desk = testsupport::TestDatabase();
        m_desk.user = testsupport::DirectoryAccount().user;
        m_desk.password = testsupport::kDirectoryPassword;
        UseDesk();
    }

    void TearDown() override
    {
        platform::WaitForTasks();
        SetUserRole(RoleNone);
        SetCurrentUnit({});
        db::SetUnitLogin({});
    }

    void UseDesk()
    {
        // Resets to the desk state: directory account in the settings, no role, no unit, no unit
        // login; LogIn calls this so an accepted login never carries into the next case.
        db::Settings() = m_desk;
        SetUserRole(RoleNone);
        SetCurrentUnit({});
        db::SetUnitLogin({});
    }

    static void Choose(QComboBox* list, const QString& text)
    {
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->setCurrentIndex(index);
        emit list->activated(index);
        ASSERT_TRUE(platform::WaitForTasks());
    }

    // Logs in through the dialog as a user does: the user type, the township and the school
    // from the lists, the password typed, the button clicked.
    void LogIn(int role, const QString& town, const QString& school, const QString& password)
    {
        UseDesk();
        // Cleared so the prompts read afterwards belong to this login alone.
        m_prompts.Clear();
        LOGINDLG dialog;
        dialog.show();
        // Lets the dialog's lists fill before they are used.
        ASSERT_TRUE(platform::WaitForTasks());
        // Role values serve directly as indices of the user type list.
        dialog.RoleList()->setCurrentIndex(role);
        // An empty town or school skips that choice, which is how the cases reach the prompts
        // asking for one.
        if (!town.isEmpty())
            Choose(dialog.TownList(), town);
        if (!school.isEmpty())
            Choose(dialog.SchoolList(), school);
        // Typed key by key, through the edit's own input handling.
        QTest::keyClicks(dialog.PasswordEdit(), password);
        QTest::mouseClick(dialog.LoginButton(), Qt::LeftButton);
        ASSERT_TRUE(platform::WaitForTasks());
    }

    // After an accepted login: the main window takes it over and loads its catalogue.
    static void OpenWindow(CTarnwellDlg& window)
    {
        // The dialog has already set role and unit, so unlike the desk test this only raises the
        // login-done step and waits for the catalogue.
        window.Initialise(false);
        window.SetRoleDelayMs(0);
        QSignalSpy loaded(&window, &CTarnwellDlg::CatalogLoaded);
        window.WM_LOGIN_DONE();
        ASSERT_TRUE(loaded.wait(20000) || loaded.count() > 0);
        ASSERT_TRUE(platform::WaitForTasks());
        ASSERT_TRUE(loaded.at(0).at(0).toBool());
    }

    db::ConnectionSettings m_desk;
    platform::ScriptedPrompter m_prompts;
};

}  // namespace

TEST_F(UnitLoginTest, EachUnitLogsInAsItsOwnAccountAndAWrongPasswordIsTheServersRefusal)
{
    {
        LOGINDLG dialog;
        dialog.show();
        ASSERT_TRUE(platform::WaitForTasks());
        // Before any login the dialog fills the town list from the server; its order isn't
        // checked, hence the sort.
        EXPECT_TRUE(dialog.TownList()->isVisible());
        QStringList towns;
        for (int i = 0; i < dialog.TownList()->count(); ++i)
            towns << dialog.TownList()->itemText(i);
        towns.sort();
        EXPECT_EQ(towns, QStringList({QStringLiteral("zu"), QStringLiteral("城关镇")}));
        // A township leaves the school list disabled, yet choosing 城关镇 still fills it with that
        // town's one school.
        dialog.RoleList()->setCurrentIndex(RoleTownship);
        EXPECT_TRUE(dialog.TownList()->isEnabled());
        EXPECT_FALSE(dialog.SchoolList()->isEnabled());
        Choose(dialog.TownList(), QStringLiteral("城关镇"));
        EXPECT_EQ(dialog.SchoolList()->count(), 1);
        EXPECT_EQ(dialog.SchoolList()->itemText(0), QStringLiteral("城关小学"));
        dialog.RoleList()->setCurrentIndex(RoleSchool);
        Choose(dialog.SchoolList(), QStringLiteral("城关小学"));
        // Screenshot of the filled dialog written to the build directory; nothing checks it.
        dialog.grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/login_units.png"));
    }

    // Accepted logs in; Wrong expects the password-error prompt; Asked expects a prompt to choose
    // the missing unit.
    enum Outcome { Accepted, Wrong, Asked };
    const struct {
        int role;
        const char* town;
        const char* school;
        const char* password;
        Outcome outcome;
    } cases[] = {
        {RoleSchool, "zu", "vu", "vu-pw-1", Accepted},
        {RoleSchool, "城关镇", "城关小学", "vu-pw-1", Wrong},  // another school's password
        {RoleSchool, "zu", "vu", "VU-PW-1", Wrong},
        {RoleSchool, "zu", "vu", "x' OR '1'='1", Wrong},
        {RoleSchool, "zu", "", "vu-pw-1", Asked},  // no school chosen
        {RoleTownship, "城关镇", "", "cg-pw-1", Accepted},
        {RoleTownship, "zu", "", "vu-pw-1", Wrong},  // the school's, not the township's
        {RoleTownship, "", "", "zu-pw-1", Asked},
        {RoleCounty, "", "", "county-pw", Accepted},
        {RoleCounty, "", "", "zu-pw-1", Wrong},
    };
    // Read before the loop: accepted logins replace the settings, but baseDatabase must stay this
    // desk's database.
    const QString base = m_desk.database;
    // Watching spans every case, so the final checks cover every password typed.
    Watch watch;
    for (const auto& c : cases) {
        const QString town = QString::fromUtf8(c.town);
        const QString school = QString::fromUtf8(c.school);
        LogIn(c.role, town, school, QString::fromUtf8(c.password));
        const std::string what = QStringLiteral("%1 %2/%3: %4")
                                     .arg(QString::fromUtf8(c.password), town, school, m_prompts.Texts().join(u'\n'))
                                     .toStdString();
        // A refusal leaves role none and the directory account in place with exactly one prompt:
        // the 城关镇 case with vu's password yields only 密码错误., the zu case with no school only
        // 请选择学校..
        if (c.outcome != Accepted) {
            EXPECT_EQ(UserRole(), RoleNone) << what;
            EXPECT_EQ(db::Settings().user, m_desk.user) << what;
            const QString said = c.outcome == Wrong ? QStringLiteral("密码错误.")
                                 : c.role == RoleSchool ? QStringLiteral("请选择学校.")
                                                        : QStringLiteral("请选择乡镇.");
            EXPECT_EQ(m_prompts.Texts(), QStringList{said}) << what;
            continue;
        }
        EXPECT_EQ(m_prompts.Count(), 0) << what;
        EXPECT_EQ(UserRole(), c.role) << what;
        EXPECT_EQ(CurrentUnit().town, town) << what;
        EXPECT_EQ(CurrentUnit().school, school) << what;
        // Every later session of the run is the unit's own, on its own database. (The test
        // support installs its own settings when asked about accounts: read them first.)
        const db::ConnectionSettings now = db::Settings();
        // The county case has empty town and school, matching its empty strings in the table.
        const testsupport::UnitAccount unit = c.role == RoleSchool     ? testsupport::SchoolAccount(town, school)
                                              : c.role == RoleTownship ? testsupport::TownAccount(town)
                                                                       : testsupport::CountyAccount();
        EXPECT_EQ(now.user, unit.user) << what;
        EXPECT_EQ(now.password, QString::fromUtf8(c.password)) << what;
        EXPECT_EQ(now.database, testsupport::UnitDatabase(unit)) << what;
        EXPECT_TRUE(db::CurrentUnitLogin().unitAccounts) << what;
        // The desk's kind is its unit's.
        db::Session session(now);
        ASSERT_TRUE(session.Open()) << what;
        const db::AccountKindResult kind = db::DetectAccountKind(session);
        EXPECT_TRUE(kind.ok) << what << kind.error.toStdString();
        EXPECT_EQ(kind.kind, c.role == RoleSchool     ? db::AccountKind::Reporting
                             : c.role == RoleTownship ? db::AccountKind::Township
                                                      : db::AccountKind::County)
            << what;
        EXPECT_EQ(db::CurrentUnitLogin().baseDatabase, base) << what;
    }
    // Stopped before searching, so the thread no longer appends while the text is read.
    const QString seen = watch.Stop();
    // unit_names in the text shows the login's own work was visible to Watch, so the absence
    // checks below are not passing on an empty capture.
    EXPECT_TRUE(seen.contains(QStringLiteral("unit_names"))) << seen.toStdString();
    // OR '1' is a fragment of the injected password, so the check also covers that case.
    for (const char* password : {"vu-pw-1", "VU-PW-1", "cg-pw-1", "county-pw", "zu-pw-1", "OR '1'"})
        EXPECT_FALSE(seen.contains(QString::fromUtf8(password))) << password << "\n" << seen.toStdString();
}

TEST_F(UnitLoginTest, SchoolReportsThroughTheWindowOnItsOwnAccount)
{
    LogIn(RoleSchool, QStringLiteral("zu"), QStringLiteral("vu"), QStringLiteral("vu-pw-1"));
    // Asserting the role first prints the prompt text if the dialog login failed.
    ASSERT_EQ(UserRole(), RoleSchool) << m_prompts.Texts().join(u'\n').toStdString();
    CTarnwellDlg window;
    OpenWindow(window);
    Choose(window.TableList(), QStringLiteral("表_名单"));
    CGridCtrl* grid = window.Grid();
    ASSERT_EQ(grid->Rows(), 2);
    EXPECT_EQ(grid->CellText(1, 3), QStringLiteral("旧"));

    grid->AppendRows(1);
    grid->SetCellText(1, 3, QStringLiteral("张三"));
    grid->SetCellText(2, 3, QStringLiteral("李四"));
    grid->SetCellText(2, 4, QStringLiteral("高二"));
    // Clear drops any login prompts so only the report's confirmation is counted.
    m_prompts.Clear();
    m_prompts.AnswerYes();
    QTest::mouseClick(window.ReportButton(), Qt::LeftButton);
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(m_prompts.Count(), 1) << m_prompts.Texts().join(u'\n').toStdString();
    EXPECT_EQ(window.ReportLogWindow()->Lines(),
              QStringList({"->   程序开始上报表格数据...", "->   程序已将上次上报数据删除.",
                           "->   此次成功上报:2条数据,请核对."}));
    const QString user = db::Settings().user;
    EXPECT_EQ(user, testsupport::SchoolAccount(QStringLiteral("zu"), QStringLiteral("vu")).user);
    // No 石门小学 row exists here, so only 城关镇's row precedes the two reported vu rows.
    EXPECT_EQ(AdminScalar(QStringLiteral(
                  "SELECT GROUP_CONCAT(CONCAT_WS('|',乡镇,学校,姓名,年级) ORDER BY id SEPARATOR ';') "
                  "FROM 表_名单")),
              QStringLiteral("城关镇|城关小学|别校|高二;zu|vu|张三|高一;zu|vu|李四|高二"));
}

TEST_F(UnitLoginTest, TownshipSummaryAndAccountDialogOnItsOwnAccount)
{
    // A second vu row, so the summary must list two rows of one school.
    AdminExec(QStringLiteral("INSERT INTO 表_名单 (乡镇,学校,姓名,年级) VALUES ('zu','vu','石','高三')"));
    LogIn(RoleTownship, QStringLiteral("zu"), QString(), QStringLiteral("zu-pw-1"));
    ASSERT_EQ(UserRole(), RoleTownship) << m_prompts.Texts().join(u'\n').toStdString();
    {
        CTarnwellDlg window;
        OpenWindow(window);
        Choose(window.TableList(), QStringLiteral("表_名单"));
        // zu has only vu in this fixture.
        EXPECT_EQ(window.SchoolList()->count(), 1);
        QTest::mouseClick(window.TownSummaryButton(), Qt::LeftButton);
        ASSERT_TRUE(platform::WaitForTasks());
        QStringList names;
        // Summary columns here: 1 town, 2 school, 3 name.
        for (int r = 1; r < window.Grid()->Rows(); ++r)
            names << window.Grid()->CellText(r, 1) + u'/' + window.Grid()->CellText(r, 2) + u'/' +
                         window.Grid()->CellText(r, 3);
        EXPECT_EQ(names, QStringList({"zu/vu/旧", "zu/vu/石"}));
    }

    // The account dialog: the township's schools with their passwords; a new password for vu
    // and a new school, saved through the server's routines.
    m_prompts.Clear();
    // The lambda supplies the township whose schools the dialog manages.
    admin::CTownCLS dialog(RoleTownship, [] { return QStringLiteral("zu"); });
    dialog.show();
    ASSERT_TRUE(platform::WaitForTasks());
    ASSERT_TRUE(dialog.Loaded());
    EXPECT_EQ(dialog.LoadedNames(), QStringList{QStringLiteral("vu")});
    // Row 1 column 2 holds vu's password; row 2, the first empty row, takes the new school below.
    EXPECT_EQ(dialog.Grid()->CellText(1, 2), QStringLiteral("vu-pw-1"));
    CGridCtrl* grid = dialog.Grid();
    // Clicks the cell to start its editor, commits the text as one input method string, then
    // presses Return on whatever holds focus, the cell's editor, to end the edit.
    auto type = [grid](int row, int col, const QString& text) {
        grid->setFocus();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(row, col)->center());
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QCoreApplication::sendEvent(grid, &typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    type(1, 2, QStringLiteral("vu-pw-2"));
    type(2, 1, QStringLiteral("新校"));
    type(2, 2, QStringLiteral("xin-pw-1"));
    // Watches only the save, so the text checked below holds the statements the save caused.
    Watch watch;
    QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
    ASSERT_TRUE(platform::WaitForTasks());
    const QString seen = watch.Stop();
    EXPECT_EQ(m_prompts.Texts(), QStringList{QStringLiteral("更新完成.")});
    // The call shows placeholders, so its passwords travel as bound values rather than in the
    // statement text.
    EXPECT_TRUE(seen.contains(QStringLiteral("tarnwell_set_unit_password(?,?)"))) << seen.toStdString();
    // What this program sends. Statements inside the server's routines show their variables'
    // values as NAME_CONST(…), but only to this same account (the administrator, who may read
    // these passwords in the dialog anyway) and to the server's own administrator.
    QStringList sent = seen.split(u'\n');
    // Lines with NAME_CONST( are the routines' own statements as described above; what remains is
    // what this program sent, checked next.
    sent.removeIf([](const QString& line) { return line.contains(QStringLiteral("NAME_CONST(")); });
    for (const char* password : {"vu-pw-2", "xin-pw-1"})
        EXPECT_FALSE(sent.join(u'\n').contains(QString::fromUtf8(password))) << password << "\n" << seen.toStdString();
    // vu's password is replaced and 新校 added under zu; 城关镇's schools are outside the query.
    EXPECT_EQ(AdminScalar(QStringLiteral(
                  "SELECT GROUP_CONCAT(CONCAT(account,'=',password) ORDER BY account SEPARATOR ';') "
                  "FROM school_account WHERE townsname='zu'")),
              QStringLiteral("vu=vu-pw-2;新校=xin-pw-1"));

    // The new passwords are the server's: the old one no longer opens vu, the new ones do.
    const struct {
        const char* school;
        const char* password;
        bool accepted;
    } logins[] = {{"vu", "vu-pw-1", false}, {"vu", "vu-pw-2", true}, {"新校", "xin-pw-1", true}};
    // Each LogIn restarts from the desk, so a refused login here leaves role none and the next
    // case unaffected.
    for (const auto& l : logins) {
        LogIn(RoleSchool, QStringLiteral("zu"), QString::fromUtf8(l.school), QString::fromUtf8(l.password));
        EXPECT_EQ(UserRole(), l.accepted ? RoleSchool : RoleNone) << l.school << " " << l.password;
    }
}
