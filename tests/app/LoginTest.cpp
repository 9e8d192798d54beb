/*
 * Drives the login dialog as a user would and checks what each outcome leaves behind: the global
 * role and unit, the login-done signal, recorded prompts and the login button's state. The fixture
 * fills the township and school account tables, stores the county password hash in the connection
 * settings and resets role and unit. The button's check runs on a task, so LogIn and TearDown wait
 * for every task before anything is read. Tests that change the global connection settings or
 * config source take a copy first and put it back before they end.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "app/LOGINDLG.h"
#include "app/LoginCheck.h"
#include "app/UserRole.h"
#include "support/ScriptedPrompter.h"
#include "platform/TaskRunner.h"
#include "support/TestDatabase.h"

using namespace app;

namespace {

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TestDatabase();
        testsupport::AdminExec(QStringLiteral(
            "DELETE FROM tows_account; DELETE FROM school_account;"
            "INSERT INTO tows_account VALUES ('城关镇','town-pw'),('zu','zu-pw');"
            "INSERT INTO school_account VALUES ('城关镇','城关小学','school-pw'),('zu','vu','vu-pw')"));
        // The county role has no account row; its accepted password is the one hashed into the
        // settings here, which is what the county cases type.
        db::Settings().countyPasswordSha256 = HashPassword(QStringLiteral("county579"));
        // Role and unit are global, so they are reset to keep a login accepted in one test from
        // leaking into the next.
        SetUserRole(RoleNone);
        SetCurrentUnit({});
    }

    // An opened dialog reads the unit lists on a task.
    void TearDown() override { platform::WaitForTasks(); }

    // Fills the dialog as a user would and presses the button; waits for the look-up.
    void LogIn(LOGINDLG& dialog, int role, const QString& password)
    {
        dialog.show();
        // The role constants double as indices into the role list.
        dialog.RoleList()->setCurrentIndex(role);
        // keyClicks appends to whatever the field already holds, so the field is emptied first.
        dialog.PasswordEdit()->clear();
        QTest::keyClicks(dialog.PasswordEdit(), password);
        QTest::mouseClick(dialog.LoginButton(), Qt::LeftButton);
        // Role, unit and prompts are only settled after every task has ended.
        ASSERT_TRUE(platform::WaitForTasks());
    }
};

}  // namespace

TEST_F(LoginTest, EachRoleNeedsItsOwnUnitsPassword)
{
    // One login attempt per case. town and school give the unit an accepted login must set; both
    // stay empty for the county role. The "TOWN-PW" row shows that the password comparison is
    // case-sensitive. A password containing quote characters must be refused like any other wrong
    // one.
    struct Case {
        int role;
        QString password;
        bool accepted;
        QString town;
        QString school;
    } cases[] = {
        {RoleCounty, QStringLiteral("county579"), true, {}, {}},
        {RoleCounty, QStringLiteral("579"), false, {}, {}},
        {RoleTownship, QStringLiteral("town-pw"), true, QStringLiteral("城关镇"), {}},
        {RoleTownship, QStringLiteral("school-pw"), false, {}, {}},  // a school's password is not a township's
        {RoleTownship, QStringLiteral("TOWN-PW"), false, {}, {}},
        {RoleSchool, QStringLiteral("school-pw"), true, QStringLiteral("城关镇"), QStringLiteral("城关小学")},
        {RoleSchool, QStringLiteral("x' OR '1'='1"), false, {}, {}},
    };
    for (const Case& c : cases) {
        // An accepted case leaves its role set. Without this reset the next refused case's
        // RoleNone check would fail.
        SetUserRole(RoleNone);
        // A fresh prompter per case, so each case's prompt list starts empty.
        platform::ScriptedPrompter prompts;
        LOGINDLG dialog;
        QSignalSpy done(&dialog, &LOGINDLG::WM_LOGIN_DONE);
        LogIn(dialog, c.role, c.password);
        // The typed password is streamed into each failure message to name the failing case.
        const std::string what = c.password.toStdString();
        if (c.accepted) {
            EXPECT_EQ(done.count(), 1) << what;
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << what;
            EXPECT_EQ(UserRole(), c.role) << what;
            EXPECT_EQ(CurrentUnit().town, c.town) << what;
            EXPECT_EQ(CurrentUnit().school, c.school) << what;
            EXPECT_EQ(prompts.Count(), 0) << what;
        } else {
            // A refused login emits no done signal, keeps the dialog open, raises the single
            // wrong-password prompt and re-enables the button.
            EXPECT_EQ(done.count(), 0) << what;
            EXPECT_TRUE(dialog.isVisible()) << what;
            EXPECT_EQ(UserRole(), RoleNone) << what;
            EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("密码错误.")}) << what;
            EXPECT_TRUE(dialog.LoginButton()->isEnabled()) << what;
        }
    }
}

TEST_F(LoginTest, MissingRoleOrPasswordIsAskedFor)
{
    platform::ScriptedPrompter prompts;
    LOGINDLG dialog;
    dialog.show();
    QTest::keyClicks(dialog.PasswordEdit(), QStringLiteral("abc"));
    // Enter with a password but no role chosen submits and is refused with the "choose a user
    // type" prompt.
    QTest::keyClick(dialog.PasswordEdit(), Qt::Key_Return);  // Enter submits
    dialog.RoleList()->setCurrentIndex(RoleSchool);
    dialog.PasswordEdit()->clear();
    // A role with an empty password gives the second prompt. The order of the expected list
    // follows the two attempts.
    QTest::mouseClick(dialog.LoginButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.Texts(), QStringList({QStringLiteral("请选择用户类型."), QStringLiteral("请输入密码.")}));
    EXPECT_TRUE(dialog.LoginButton()->isEnabled());
    // Typed characters are hidden in the password field.
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("教育局学生资助管理中心(登录密码579)"));
}

TEST_F(LoginTest, OpeningTheDialogSetsTheHostUnlessOneIsConfigured)
{
    // Settings() is global; the copy is written back at the end so later tests see the fixture's
    // values.
    const db::ConnectionSettings saved = db::Settings();
    for (const bool configured : {false, true}) {
        db::Settings().host = QStringLiteral("db.county.example");
        db::Settings().hostConfigured = configured;
        db::Settings().secondInteger = 0;
        LOGINDLG dialog;
        EXPECT_EQ(db::Settings().host,
                  configured ? QStringLiteral("db.county.example") : QStringLiteral("127.0.0.1"));
        EXPECT_EQ(db::Settings().secondInteger, 9995);
    }
    db::Settings() = saved;
}

TEST_F(LoginTest, MissingSettingsAreNamedWithTheirFile)
{
    const db::ConnectionSettings saved = db::Settings();
    const db::ConfigSource savedSource = ConfigSourceInUse();
    // The config source is a path plus whether the file was found. Every expected text names this
    // path.
    SetConfigSource({QStringLiteral("/etc/tarnwell.conf"), true});
    // Each case clears one setting. The expected text names what is missing, the file's section
    // and key, and either the environment variable or how to generate the value.
    struct Case {
        int role;
        std::function<void(db::ConnectionSettings&)> change;
        QString text;
    } cases[] = {
        {RoleSchool, [](db::ConnectionSettings& s) { s.password.clear(); },
         QStringLiteral("没有配置数据库密码: 请在配置文件 /etc/tarnwell.conf 的 [database] 段填写 password, "
                        "或设置环境变量 TARNWELL_DB_PASSWORD.")},
        {RoleCounty, [](db::ConnectionSettings& s) { s.database.clear(); },
         QStringLiteral("没有配置数据库名: 请在配置文件 /etc/tarnwell.conf 的 [database] 段填写 name, "
                        "或设置环境变量 TARNWELL_DB_NAME.")},
        {RoleCounty, [](db::ConnectionSettings& s) { s.countyPasswordSha256.clear(); },
         QStringLiteral("没有配置县级管理用户的密码: 请在配置文件 /etc/tarnwell.conf 的 [login] 段填写 "
                        "county_password_sha256 (用 tarnwell --hash-password 生成).")},
    };
    for (const Case& c : cases) {
        // Settings are restored before each change, so exactly one setting is missing per case.
        db::Settings() = saved;
        c.change(db::Settings());
        platform::ScriptedPrompter prompts;
        LOGINDLG dialog;
        QSignalSpy done(&dialog, &LOGINDLG::WM_LOGIN_DONE);
        // The same password is typed for both roles. The missing-setting text is the only prompt,
        // so it is raised before any password comparison.
        LogIn(dialog, c.role, QStringLiteral("county579"));
        EXPECT_EQ(prompts.Texts(), QStringList{c.text}) << prompts.Texts().join(u'\n').toStdString();
        EXPECT_EQ(done.count(), 0);
        EXPECT_TRUE(dialog.LoginButton()->isEnabled());
    }
    // A file that was not found is said to be missing.
    db::Settings() = saved;
    db::Settings().password.clear();
    // Called directly with found set to false: the text then marks the file as not existing.
    EXPECT_TRUE(MissingSettingText(RoleSchool, db::Settings(), {QStringLiteral("/nowhere/t.conf"), false})
                    .contains(QStringLiteral("配置文件 /nowhere/t.conf (此文件不存在) 的 [database] 段")));
    db::Settings() = saved;
    SetConfigSource(savedSource);
}

TEST_F(LoginTest, DeclinedConnectionLeavesTheDialogOpen)
{
    db::ConnectionSettings saved = db::Settings();
    // Port 1 makes the connection attempt fail.
    db::Settings().port = 1;  // nothing listens there
    db::Settings().hostConfigured = true;
    platform::ScriptedPrompter prompts;
    // The retry question is answered No, so the attempt ends instead of reconnecting.
    prompts.AnswerNo();
    LOGINDLG dialog;
    QSignalSpy done(&dialog, &LOGINDLG::WM_LOGIN_DONE);
    LogIn(dialog, RoleSchool, QStringLiteral("vu-pw"));
    // Restored right after the attempt. saved.host is still used below to build the expected
    // server text.
    db::Settings() = saved;
    // After the retry question, what could not be reached and where it is set.
    const QStringList texts = prompts.Texts();
    // Exactly two prompts: the retry question, then a message naming host and port 1 and the
    // settings section where they are set.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], QStringLiteral("网络连接失败!\n点[ 是 ]重新连接,[ 否 ]取消操作."));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("无法连接数据库服务器 %1:1 (").arg(saved.host)))
        << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("的 [database] 段的 host 和 port")))
        << texts[1].toStdString();
    EXPECT_EQ(done.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.LoginButton()->isEnabled());
    EXPECT_EQ(UserRole(), RoleNone);
}
