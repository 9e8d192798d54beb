/*
 * Tests for the main window: its freshly built grid and controls, the menus, buttons and unit
 * lists that each role gets after login, and the table catalogue it loads. They also cover a
 * failed connection, a cancelled login, the close question, editing in the grid, the report
 * countdown, the layout when resized and how a second copy of the program starts. The fixture
 * resets the database and the logged-in role before every test. `LogIn` skips the dialog by
 * setting role and unit, then calling `WM_LOGIN_DONE` and waiting for `CatalogLoaded`.
 */
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/CTarnwellApp.h"
#include "app/CTarnwellDlg.h"
#include "app/LOGINDLG.h"
#include "app/RoleRules.h"
#include "app/UserRole.h"
#include "grid/CGridCtrl.h"
#include "support/ScriptedPrompter.h"
#include "platform/SingleInstanceGuard.h"
#include "platform/TaskRunner.h"
#include "support/TestDatabase.h"

using namespace app;

namespace {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called for its side effect of resetting the test database; the returned settings are not
        // used here.
        testsupport::TestDatabase();
        // No role and an empty unit, so each test starts as if nobody had logged in yet.
        SetUserRole(RoleNone);
        SetCurrentUnit({});
    }

    // Logs in as `role` of `unit` without the dialog and waits for the catalogue load.
    bool LogIn(CTarnwellDlg& window, int role, const LoginUnit& unit)
    {
        SetUserRole(role);
        SetCurrentUnit(unit);
        // A zero delay lets the role take effect without the test having to wait for a timer.
        window.SetRoleDelayMs(0);
        // The spy exists before `WM_LOGIN_DONE`, so a `CatalogLoaded` emitted during that call is
        // still counted.
        QSignalSpy loaded(&window, &CTarnwellDlg::CatalogLoaded);
        window.WM_LOGIN_DONE();
        // `wait` only sees emissions after it starts; the count check accepts a signal that
        // already came during `WM_LOGIN_DONE`.
        const bool ended = loaded.wait(20000) || loaded.count() > 0;
        // Lets the background tasks started by the login finish before the test reads the window.
        platform::WaitForTasks();
        // True only when exactly one `CatalogLoaded` arrived and its first argument says the load
        // succeeded.
        return ended && loaded.count() == 1 && loaded.at(0).at(0).toBool();
    }

    QStringList Items(QComboBox* list)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        return items;
    }
};

// Walks popups from index 0 until `Popup` returns null, collecting each non-separator action's
// data as an int, in menu order and then action order.
QList<int> CommandIds(CTarnwellDlg& window)
{
    QList<int> ids;
    for (int p = 0; window.Popup(p); ++p)
        for (QAction* a : window.Popup(p)->actions())
            if (!a->isSeparator())
                ids << a->data().toInt();
    return ids;
}

}  // namespace

TEST_F(ShellTest, InitialWindowHoldsTheNumberedGridAndDisabledControls)
{
    CTarnwellDlg window;
    window.Initialise(false);
    CGridCtrl* grid = window.Grid();
    // 26 rows with row numbers in column 0, so row 25's header cell reads "25".
    EXPECT_EQ(grid->Rows(), 26);
    EXPECT_EQ(grid->Columns(), 12);
    EXPECT_EQ(grid->CellText(1, 1), QStringLiteral("右键可插入行"));
    EXPECT_EQ(grid->CellText(25, 0), QStringLiteral("25"));
    EXPECT_EQ(grid->RowHeightAt(0), 45);
    EXPECT_EQ(grid->ColumnWidthAt(0), 45);
    EXPECT_FALSE(window.TableList()->isEnabled());
    EXPECT_FALSE(window.TownList()->isEnabled());
    EXPECT_FALSE(window.SchoolList()->isEnabled());
    EXPECT_TRUE(window.ReportButton()->isEnabled());
    EXPECT_TRUE(window.TownSummaryButton()->isHidden());
    EXPECT_TRUE(window.CountySummaryButton()->isHidden());
    EXPECT_EQ(window.StatusPane(1)->text(), QStringLiteral("当前选中表:"));
    EXPECT_EQ(window.StatusPane(2)->text(), QStringLiteral("计数:0"));
    EXPECT_EQ(window.StatusPane(3)->text(), QStringLiteral("求和:0"));
    // The exact ids and order of every command across all popups before any login.
    EXPECT_EQ(CommandIds(window), QList<int>({32783, 32808, 32810, 32774, 32771, 32799, 32811, 32772, 32802, 32804,
                                              32809, 32777, 32807}));
    // Before login these commands are disabled while 32783 stays usable.
    for (int id : {32771, 32799, 32774, 32777, 32804, 32809, 32811})
        EXPECT_FALSE(window.Command(id)->isEnabled()) << id;
    EXPECT_TRUE(window.Command(32783)->isEnabled());
    // Separators stand before every command but those that follow 32774 directly.
    const QList<QAction*> admin = window.Popup(0)->actions();
    const int accounts = admin.indexOf(window.Command(32774));
    EXPECT_FALSE(admin.at(accounts + 1)->isSeparator());
    EXPECT_TRUE(admin.at(accounts - 1)->isSeparator());
}

TEST_F(ShellTest, EachRoleGetsItsMenuButtonsAndUnit)
{
    // An empty `tablename` leaves the catalogue empty, so the town and school lists can only come
    // from the login unit.
    testsupport::AdminExec(QStringLiteral("DELETE FROM tablename"));
    // `present` is the exact command list in menu order; `enabled` is the subset expected to be
    // usable. For a township, 32771, 32799 and 32777 are absent, and 32809 is present but
    // disabled.
    struct Case {
        int role;
        LoginUnit unit;
        QList<int> present;
        QList<int> enabled;
        bool townSummary;
        bool countySummary;
        QStringList towns;
        QStringList schools;
    } cases[] = {
        {RoleCounty, {}, {32783, 32808, 32810, 32774, 32771, 32799, 32811, 32772, 32802, 32804, 32809, 32777, 32807},
         {32783, 32808, 32810, 32774, 32771, 32799, 32811, 32772, 32802, 32804, 32809, 32777, 32807}, true, true, {}, {}},
        {RoleTownship, {QStringLiteral("城关镇"), {}},
         {32783, 32808, 32810, 32774, 32811, 32772, 32802, 32804, 32809, 32807},
         {32783, 32808, 32810, 32774, 32811, 32772, 32802, 32804, 32807}, true, false, {QStringLiteral("城关镇")}, {}},
        {RoleSchool, {QStringLiteral("城关镇"), QStringLiteral("城关小学")},
         {32783, 32808, 32810, 32811, 32772, 32802, 32804, 32809, 32807},
         {32783, 32808, 32810, 32811, 32772, 32802, 32807},
         false, false, {QStringLiteral("城关镇")}, {QStringLiteral("城关小学")}},
    };
    for (const Case& c : cases) {
        CTarnwellDlg window;
        window.Initialise(false);
        // An ASSERT here stops the whole test at the first role whose login fails.
        ASSERT_TRUE(LogIn(window, c.role, c.unit)) << c.role;
        EXPECT_EQ(CommandIds(window), c.present) << c.role;
        for (int id : c.present)
            EXPECT_EQ(window.Command(id)->isEnabled(), c.enabled.contains(id)) << c.role << " " << id;
        EXPECT_EQ(!window.TownSummaryButton()->isHidden(), c.townSummary) << c.role;
        EXPECT_EQ(window.TownSummaryButton()->isEnabled(), c.townSummary) << c.role;
        EXPECT_EQ(!window.CountySummaryButton()->isHidden(), c.countySummary) << c.role;
        EXPECT_EQ(Items(window.TownList()), c.towns) << c.role;
        EXPECT_EQ(Items(window.SchoolList()), c.schools) << c.role;
        EXPECT_FALSE(window.TownList()->isEnabled()) << c.role;
        EXPECT_FALSE(window.SchoolList()->isEnabled()) << c.role;
        EXPECT_TRUE(window.TableList()->isEnabled()) << c.role;

        // The control lock leaves a reporter's fixed lists alone.
        window.LockControls(true);
        window.LockControls(false);
        // After lock and unlock, only the county gets a usable town list; the school list is
        // usable for county and township but stays disabled for a school.
        EXPECT_EQ(window.TownList()->isEnabled(), c.role == RoleCounty) << c.role;
        EXPECT_EQ(window.SchoolList()->isEnabled(), c.role != RoleSchool) << c.role;
    }
}

TEST_F(ShellTest, CatalogueLeavesOutTablesWithoutTypeTables)
{
    // Four names in `tablename`, but only 表_甲 and 表_丙 have `info` tables, each with one row of
    // column types.
    testsupport::AdminExec(QStringLiteral(
        "DELETE FROM tablename;"
        "DROP TABLE IF EXISTS 表_甲, 表_甲info, 表_丙, 表_丙info;"
        "CREATE TABLE 表_甲 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,身份证  text,PRIMARY KEY ( id ));"
        "CREATE TABLE 表_甲info (姓名 text,身份证 text); INSERT INTO 表_甲info VALUES ('非空','身份证不重复');"
        "CREATE TABLE 表_丙 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,年级  text,PRIMARY KEY ( id ));"
        "CREATE TABLE 表_丙info (年级 text); INSERT INTO 表_丙info VALUES ('年级');"
        "INSERT INTO tablename (Name) VALUES ('表_甲'),('表_乙'),('表_丙'),('表_丁')"));
    CTarnwellDlg window;
    window.Initialise(false);
    ASSERT_TRUE(LogIn(window, RoleCounty, {}));
    // The list shows just the two tables that have type tables, while `TableNames` keeps all four.
    EXPECT_EQ(Items(window.TableList()), QStringList({QStringLiteral("表_甲"), QStringLiteral("表_丙")}));
    EXPECT_EQ(window.TableNames.size(), 4);
    // `ColumnTypeMap` is keyed by the info table's name and holds that table's single row as a
    // list.
    EXPECT_EQ(window.ColumnTypeMap.value(QStringLiteral("表_甲info")),
              QStringList({QStringLiteral("非空"), QStringLiteral("身份证不重复")}));
    EXPECT_EQ(window.ColumnTypeMap.value(QStringLiteral("表_丙info")), QStringList{QStringLiteral("年级")});
    EXPECT_FALSE(window.ColumnTypeMap.contains(QStringLiteral("表_乙info")));
}

TEST_F(ShellTest, UnreachableServerAnsweredNoLeavesTheTableListDisabled)
{
    const db::ConnectionSettings saved = db::Settings();
    // Port 1 makes the connection fail; the real settings are put back right after the login
    // attempt so later tests reach the server.
    db::Settings().port = 1;
    platform::ScriptedPrompter prompts;
    // Declining the reconnect question ends the attempt, which is then followed by the header-load
    // failure message.
    prompts.AnswerNo();
    CTarnwellDlg window;
    window.Initialise(false);
    const bool loaded = LogIn(window, RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    db::Settings() = saved;
    EXPECT_FALSE(loaded);
    EXPECT_EQ(prompts.Texts(), QStringList({QStringLiteral("网络连接失败!\n点[ 是 ]重新连接,[ 否 ]取消操作."),
                                            QStringLiteral("表头信息加载失败")}));
    EXPECT_FALSE(window.TableList()->isEnabled());
}

TEST_F(ShellTest, CancelledLoginLeavesTheWindowWaiting)
{
    platform::ScriptedPrompter prompts;
    CTarnwellDlg window;
    // The timer fires once an event loop runs, which the modal login opened by `Initialise(true)`
    // provides; Escape on that dialog cancels it.
    QTimer::singleShot(0, [] {
        if (QWidget* login = QApplication::activeModalWidget())
            QTest::keyClick(login, Qt::Key_Escape);
    });
    window.Initialise(true);
    platform::WaitForTasks();
    QTest::qWait(50);
    // A cancelled login leaves the role as `SetUp` set it and the window in its pre-login state.
    EXPECT_EQ(UserRole(), RoleNone);
    EXPECT_FALSE(window.TableList()->isEnabled());
    EXPECT_TRUE(window.TownSummaryButton()->isHidden());
    EXPECT_FALSE(window.Command(32771)->isEnabled());
}

TEST_F(ShellTest, CloseAsksAndNoKeepsTheWindowOpen)
{
    platform::ScriptedPrompter prompts;
    // A "No" answer to the exit question makes `close` return false.
    prompts.AnswerNo();
    CTarnwellDlg window;
    window.Initialise(false);
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(prompts.Count(), 1);
    EXPECT_EQ(prompts.Shown().at(0).caption, QStringLiteral("提醒"));
    EXPECT_EQ(prompts.Shown().at(0).text, QStringLiteral("        确定要退出吗?"));
    // Escape never closes the window.
    QTest::keyClick(window.Grid(), Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(prompts.Count(), 1);
    // With "Yes" scripted, the same question now lets the window close.
    prompts.AnswerYes();
    EXPECT_TRUE(window.close());
}

TEST_F(ShellTest, EnterEndsTheEditAndMovesDown)
{
    CTarnwellDlg window;
    window.Initialise(false);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    CGridCtrl* grid = window.Grid();
    grid->setFocus();
    // Starts at row 2, column 3; typing opens an editor there.
    grid->SetFocusCellAt(2, 3);
    // Type, Enter, type again: the keys go wherever the keyboard focus is, as a user's do.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(grid->CellText(2, 3), QStringLiteral("7"));
    // Return commits the text, moves the focus one row down and gives keyboard focus back to the
    // grid.
    EXPECT_EQ(grid->FocusCell(), (CellPos{3, 3}));
    EXPECT_EQ(QApplication::focusWidget(), grid);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8"));
    // Typing in the grid opens a `QLineEdit` editor that takes keyboard focus.
    auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(grid->CellText(3, 3), QStringLiteral("8"));
    EXPECT_EQ(grid->FocusCell(), (CellPos{4, 3}));
}

TEST_F(ShellTest, CountdownShowsNineToOneThenRestores)
{
    CTarnwellDlg window;
    window.Initialise(false);
    // Both controls are disabled before the countdown starts, so the final enabled state shows
    // that the countdown restored them.
    window.ReportButton()->setEnabled(false);
    window.TableList()->setEnabled(false);
    window.StartCountdown();
    EXPECT_TRUE(window.CountdownRunning());
    QStringList captions;
    // Ten ticks: the first nine show 9 to 1 with the button disabled, and the tenth restores the
    // caption and ends the countdown.
    for (int i = 0; i < 10; ++i) {
        window.OnCountdownTick();
        captions << window.ReportButton()->text();
        if (i < 9)
            EXPECT_FALSE(window.ReportButton()->isEnabled());
    }
    EXPECT_EQ(captions, QStringList({"9", "8", "7", "6", "5", "4", "3", "2", "1", "上报数据"}));
    EXPECT_TRUE(window.ReportButton()->isEnabled());
    EXPECT_TRUE(window.TableList()->isEnabled());
    EXPECT_FALSE(window.CountdownRunning());
}

TEST_F(ShellTest, LayoutScalesWithTheWindowAndSurvivesMinimising)
{
    CTarnwellDlg window;
    window.Initialise(false);
    window.show();
    window.resize(1600, 900);
    // The short waits let the resize and show events be handled before geometry is read.
    QTest::qWait(20);
    const QRect before = window.TableList()->geometry();
    const QRect gridBefore = window.Grid()->geometry();
    window.showMinimized();
    QTest::qWait(20);
    window.showNormal();
    QTest::qWait(20);
    EXPECT_EQ(window.TableList()->geometry(), before);
    EXPECT_EQ(window.Grid()->geometry(), gridBefore);
    // Wider window: the top row and the grid stretch with it.
    window.resize(2000, 900);
    QTest::qWait(20);
    EXPECT_GT(window.TableList()->width(), before.width());
    EXPECT_GT(window.Grid()->width(), gridBefore.width());
    // The grid's right edge stays inside the client area even at the wider size.
    EXPECT_LE(window.Grid()->geometry().right(), window.Client()->width());
}

TEST(Start, SecondProcessEndsAtOnceAndReadOnlyFolderStillStarts)
{
    QTemporaryDir dir;
    // A runtime folder of the test's own: another copy of the program running for the same
    // user (a person's, another test's) holds the guard of the default one.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Owner-only permissions: Qt rejects an `XDG_RUNTIME_DIR` that others can access.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // Puts the previous value back on every exit, including failed ASSERTs; an empty previous
    // value is treated as unset.
    struct Restore {
        QByteArray value;
        ~Restore()
        {
            if (value.isEmpty())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", value);
        }
    } restore{runtimeBefore};
    {
        // This process holds the guard under the program's lock name, so the spawned copy finds it
        // taken. The inner block releases it before the second launch.
        platform::SingleInstanceGuard first(CTarnwellApp::InstanceLockName());
        ASSERT_TRUE(first.TryAcquire());
        QProcess second;
        second.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(TARNWELL_BINARY), {});
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        // Even a copy that exits at once writes `default.dll` in its working folder.
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("default.dll"))));  // written first
    }
    // With the guard free and a folder it cannot write to, the program starts and waits at the login.
    QProcess first;
    // `/proc` cannot be written to, yet the program must keep running. `waitForFinished` returning
    // false after 3 s shows it is still waiting, and it is then killed.
    first.setWorkingDirectory(QStringLiteral("/proc"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(TARNWELL_BINARY), {});
    ASSERT_TRUE(first.waitForStarted());
    EXPECT_FALSE(first.waitForFinished(3000));
    first.kill();
    first.waitForFinished();
}

// Pictures of the login dialog and of the main window after a county login on the demo data,
// written next to the build for a person to look at.
TEST_F(ShellTest, PicturesOfLoginAndCountyWindowOnDemoData)
{
    // Loads the demo data so the county window has tables to list.
    QFile demo(QStringLiteral(TARNWELL_SOURCE_DIR "/sql/demo.sql"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    testsupport::AdminExec(QString::fromUtf8(demo.readAll()));
    const QString dir = QStringLiteral(TARNWELL_BINARY_DIR);

    LOGINDLG login;
    login.show();
    login.RoleList()->setCurrentIndex(RoleCounty);
    // The typed password appears masked or otherwise in the picture, as the dialog shows it.
    QTest::keyClicks(login.PasswordEdit(), QStringLiteral("county579"));
    ASSERT_TRUE(login.grab().save(dir + QStringLiteral("/login.png")));

    CTarnwellDlg window;
    window.Initialise(false);
    window.resize(1260, 640);
    window.show();
    ASSERT_TRUE(LogIn(window, RoleCounty, {}));
    // At least two catalogue tables on the demo data, so the picture shows a filled table list.
    EXPECT_GE(window.TableList()->count(), 2);
    QTest::qWait(50);
    // Saved beside the build; a failed save fails the test.
    ASSERT_TRUE(window.grab().save(dir + QStringLiteral("/main-county.png")));
}
