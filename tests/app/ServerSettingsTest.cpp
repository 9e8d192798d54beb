// Setting a desk up from the login dialog: "服务器设置", "测试连接", saving, and the next start.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/LOGINDLG.h"
#include "app/LoginCheck.h"
#include "app/ServerSettingsDlg.h"
#include "app/UserRole.h"
#include "platform/TaskRunner.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using namespace app;

namespace {

void Type(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Presses "测试连接" and waits for its answer.
QString TestConnection(ServerSettingsDlg* dialog)
{
    QTest::mouseClick(dialog->TestButton(), Qt::LeftButton);
    EXPECT_TRUE(platform::WaitForTasks());
    QCoreApplication::processEvents();
    return dialog->StatusLabel()->text();
}

// Starts the way the program does: settings read from the files, then the login dialog.
void StartFrom(const QString& config)
{
    db::Settings() = db::ConnectionSettings();
    SetConfigSource(db::LoadConnectionSettings({QStringLiteral("tarnwell"), QStringLiteral("--config"), config},
                                               db::Settings(), QString()));
}

}  // namespace

TEST(ServerSettings, FirstRunSetUpThroughTheLoginDialogThenTheNextStartLogsIn)
{
    const db::ConnectionSettings server = testsupport::TestDatabase();
    testsupport::AdminExec(QStringLiteral("DELETE FROM tows_account; INSERT INTO tows_account VALUES ('zu','zu-pw')"));
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("tarnwell/tarnwell.conf"));
    platform::ScriptedPrompter prompts;

    // A desk with no settings at all: the login dialog offers the server settings.
    StartFrom(config);
    auto login = std::make_unique<LOGINDLG>();
    login->show();
    ASSERT_TRUE(login->SettingsButton()->isVisible());
    login->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/login_first_run.png"));
    QTest::mouseClick(login->SettingsButton(), Qt::LeftButton);
    auto* dialog = login->findChild<ServerSettingsDlg*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());

    // A wrong port: the message names the address that did not answer.
    const uint32_t closed = testsupport::ClosedLoopbackPort();
    Type(dialog->HostsEdit(), QStringLiteral("127.0.0.1"));
    Type(dialog->PortEdit(), QString::number(closed));
    Type(dialog->DatabaseEdit(), server.database);
    Type(dialog->UserEdit(), server.user);
    Type(dialog->PasswordEdit(), server.password);
    EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(TestConnection(dialog).startsWith(
        QStringLiteral("无法连接服务器 127.0.0.1:%1: 主机不存在、服务器未启动或端口不对.\n").arg(closed)));

    // A wrong database is named as such; then the right settings connect.
    Type(dialog->PortEdit(), QString::number(server.port));
    Type(dialog->DatabaseEdit(), QStringLiteral("no_such_db"));
    EXPECT_TRUE(TestConnection(dialog).startsWith(
        QStringLiteral("服务器 127.0.0.1:%1 上没有数据库 no_such_db.\n").arg(server.port)));
    Type(dialog->DatabaseEdit(), server.database);
    EXPECT_TRUE(TestConnection(dialog).startsWith(
        QStringLiteral("连接成功: 服务器 127.0.0.1:%1, MariaDB 10.").arg(server.port)))
        << dialog->StatusLabel()->text().toStdString();
    dialog->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/server_settings.png"));

    // Saved for the user alone; this run goes on with the new settings.
    QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(config));
    EXPECT_EQ(QFile::permissions(config) & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(db::Settings().port, server.port);
    EXPECT_EQ(db::Settings().database, server.database);
    login.reset();
    EXPECT_EQ(prompts.Count(), 0) << prompts.Texts().join(u'\n').toStdString();

    // The next start reads the file and logs a township in, with nothing more to set up.
    StartFrom(config);
    SetUserRole(RoleNone);
    LOGINDLG next;
    next.show();
    EXPECT_FALSE(next.SettingsButton()->isVisible());
    QSignalSpy done(&next, &LOGINDLG::WM_LOGIN_DONE);
    next.RoleList()->setCurrentIndex(RoleTownship);
    QTest::keyClicks(next.PasswordEdit(), QStringLiteral("zu-pw"));
    QTest::mouseClick(next.LoginButton(), Qt::LeftButton);
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(done.count(), 1) << prompts.Texts().join(u'\n').toStdString();
    EXPECT_EQ(UserRole(), RoleTownship);

    // Opened again, the stored password stays out of the window; saving without typing it
    // keeps it.
    ServerSettingsDlg* again = next.OpenServerSettings();
    EXPECT_TRUE(again->PasswordEdit()->text().isEmpty());
    EXPECT_EQ(again->HostsEdit()->text(), QStringLiteral("127.0.0.1"));
    QTest::mouseClick(again->SaveButton(), Qt::LeftButton);
    db::ConnectionSettings reread;
    db::LoadConnectionSettings({QStringLiteral("tarnwell"), QStringLiteral("--config"), config}, reread, QString());
    EXPECT_EQ(reread.password, server.password);
    testsupport::TestDatabase();
}

// Nothing is tried or saved with a field left empty; the dialog says which.
TEST(ServerSettings, MissingFieldsAreNamed)
{
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("tarnwell.conf"));
    ServerSettingsDlg dialog(db::ConnectionSettings(), config);
    dialog.show();
    struct Step {
        QLineEdit* edit;
        QString value;
        QString complaint;
    } steps[] = {
        {dialog.HostsEdit(), QStringLiteral("10.1.0.5"), QStringLiteral("请填写服务器.")},
        {dialog.PortEdit(), QStringLiteral("3306"), QStringLiteral("请填写端口 (1-65535).")},
        {dialog.DatabaseEdit(), QStringLiteral("tarnwell"), QStringLiteral("请填写数据库.")},
        {dialog.UserEdit(), QStringLiteral("desk"), QStringLiteral("请填写用户.")},
        {dialog.PasswordEdit(), QStringLiteral("pw"), QStringLiteral("请填写密码.")},
    };
    for (QLineEdit* e : {dialog.HostsEdit(), dialog.PortEdit(), dialog.DatabaseEdit(), dialog.UserEdit()})
        e->clear();
    for (const Step& s : steps) {
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.StatusLabel()->text(), s.complaint);
        EXPECT_FALSE(QFile::exists(config));
        Type(s.edit, s.value);
    }
}
