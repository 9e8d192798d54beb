#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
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
        db::Settings().countyPasswordSha256 = HashPassword(QStringLiteral("county579"));
        SetUserRole(RoleNone);
        SetCurrentUnit({});
    }

    // Fills the dialog as a user would and presses the button; waits for the look-up.
    void LogIn(LOGINDLG& dialog, int role, const QString& password)
    {
        dialog.show();
        dialog.RoleList()->setCurrentIndex(role);
        dialog.PasswordEdit()->clear();
        QTest::keyClicks(dialog.PasswordEdit(), password);
        QTest::mouseClick(dialog.LoginButton(), Qt::LeftButton);
        ASSERT_TRUE(platform::WaitForTasks());
    }
};

}  // namespace

TEST_F(LoginTest, EachRoleNeedsItsOwnUnitsPassword)
{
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
        SetUserRole(RoleNone);
        platform::ScriptedPrompter prompts;
        LOGINDLG dialog;
        QSignalSpy done(&dialog, &LOGINDLG::WM_LOGIN_DONE);
        LogIn(dialog, c.role, c.password);
        const std::string what = c.password.toStdString();
        if (c.accepted) {
            EXPECT_EQ(done.count(), 1) << what;
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << what;
            EXPECT_EQ(UserRole(), c.role) << what;
            EXPECT_EQ(CurrentUnit().town, c.town) << what;
            EXPECT_EQ(CurrentUnit().school, c.school) << what;
            EXPECT_EQ(prompts.Count(), 0) << what;
        } else {
            EXPECT_EQ(done.count(), 0) << what;
            EXPECT_TRUE(dialog.isVisible()) << what;
            EXPECT_EQ(UserRole(), RoleNone) << what;
            EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("密码错误.")}) << what;
            EXPECT_TRUE(dialog.LoginButton()->isEnabled()) << what;
        }
    }
}

TEST_F(LoginTest, MissingRoleOrPasswordIsAskedForAndCountyWithoutConfiguredHashIsRefused)
{
    platform::ScriptedPrompter prompts;
    LOGINDLG dialog;
    dialog.show();
    QTest::keyClicks(dialog.PasswordEdit(), QStringLiteral("abc"));
    QTest::keyClick(dialog.PasswordEdit(), Qt::Key_Return);  // Enter submits
    dialog.RoleList()->setCurrentIndex(RoleSchool);
    dialog.PasswordEdit()->clear();
    QTest::mouseClick(dialog.LoginButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.Texts(), QStringList({QStringLiteral("请选择用户类型."), QStringLiteral("请输入密码.")}));
    EXPECT_TRUE(dialog.LoginButton()->isEnabled());
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("教育局学生资助管理中心(登录密码579)"));
    EXPECT_EQ(db::Settings().host, QStringLiteral("127.0.0.1"));  // not configured: the dialog's
    EXPECT_EQ(db::Settings().secondInteger, 9995);

    db::Settings().countyPasswordSha256.clear();
    EXPECT_EQ(CheckLogin(RoleCounty, QStringLiteral("county579"), db::Settings()).kind, LoginOutcome::WrongPassword);
}

TEST_F(LoginTest, DeclinedConnectionLeavesTheDialogOpen)
{
    db::ConnectionSettings saved = db::Settings();
    db::Settings().port = 1;  // nothing listens there
    db::Settings().hostConfigured = true;
    platform::ScriptedPrompter prompts;
    prompts.AnswerNo();
    LOGINDLG dialog;
    QSignalSpy done(&dialog, &LOGINDLG::WM_LOGIN_DONE);
    LogIn(dialog, RoleSchool, QStringLiteral("vu-pw"));
    db::Settings() = saved;
    EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("网络连接失败!\n点[ 是 ]重新连接,[ 否 ]取消操作.")});
    EXPECT_EQ(done.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.LoginButton()->isEnabled());
    EXPECT_EQ(UserRole(), RoleNone);
}
