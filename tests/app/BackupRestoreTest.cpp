// The server's backup and restore commands, as the package ships them, run against the test
// server with the tests' account: a failed backup leaves no file and says so; a restore puts
// back what every kind of desk needs to log in.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/DeskAccounts.h"
#include "support/TestDatabase.h"

using testsupport::AdminExec;
using testsupport::AdminScalar;
using testsupport::UnitAccount;

namespace {

struct ScriptResult {
    int status = -1;
    QString output;
};

class BackupRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        testsupport::ResetTestDatabase();
        AdminExec(QStringLiteral(
            "INSERT INTO tows_account VALUES ('zu','zu-pw');"
            "INSERT INTO school_account VALUES ('zu','vu','vu-pw');"
            "CREATE TABLE 表_名单 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名 text,PRIMARY KEY (id));"
            "CREATE TABLE 表_名单info (姓名 text);"
            "INSERT INTO 表_名单 (乡镇,学校,姓名) VALUES ('zu','vu','张三'),('zu','vu','李四');"
            "INSERT INTO tablename(Name) VALUES ('表_名单')"));
        const testsupport::ScriptRun accounts = testsupport::RunUnitsScript();
        ASSERT_EQ(accounts.status, 0) << accounts.output.toStdString();
        WriteDefaults(m_defaults, testsupport::ServerSettings().port);
    }

    // The client's settings file for the tests' account on `port`.
    void WriteDefaults(const QString& path, uint32_t port)
    {
        const db::ConnectionSettings s = testsupport::ServerSettings();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[client]\nhost=%1\nport=%2\nuser=%3\npassword=%4\nprotocol=TCP\n")
                       .arg(s.host).arg(port).arg(s.user, s.password).toUtf8());
    }

    ScriptResult Script(const QString& name, const QStringList& args, const QString& path = QString())
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // As cron runs them: no UTF-8 locale, which the Chinese names must not need.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.remove(QStringLiteral("LANG"));
        if (!path.isEmpty())
            env.insert(QStringLiteral("PATH"), path + u':' + env.value(QStringLiteral("PATH")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TARNWELL_SOURCE_DIR "/packaging/") + name, args);
        ScriptResult run;
        if (!process.waitForFinished(180000))
            return run;
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = QString::fromUtf8(process.readAll());
        return run;
    }

    ScriptResult Backup(const QString& defaults, const QString& path = QString())
    {
        return Script(QStringLiteral("tarnwell-backup"),
                      {QStringLiteral("--database"), testsupport::TestDatabase().database, QStringLiteral("--dir"),
                       m_backups, QStringLiteral("--defaults-extra-file"), defaults},
                      path);
    }

    QStringList BackupFiles() const { return QDir(m_backups).entryList(QDir::Files, QDir::Name); }

    // Whether the unit's desk logs in with `password` and reads its rows of the list: the count
    // it sees, or an empty text when the server refuses it.
    static QString LoginAs(UnitAccount unit, const QString& password)
    {
        unit.password = password;
        const testsupport::ScriptRun run = testsupport::RunClient(
            testsupport::UnitSettings(unit), QStringLiteral("SELECT CONCAT('rows=', COUNT(*)) FROM `表_名单`;"),
            {QStringLiteral("--batch"), QStringLiteral("--skip-column-names")});
        return run.status == 0 ? run.output.trimmed() : QString();
    }
    static UnitAccount School() { return testsupport::SchoolAccount(QStringLiteral("zu"), QStringLiteral("vu")); }
    static UnitAccount Town() { return testsupport::TownAccount(QStringLiteral("zu")); }

    QTemporaryDir m_dir;
    QString m_backups = m_dir.filePath(QStringLiteral("backups"));
    QString m_defaults = m_dir.filePath(QStringLiteral("client.cnf"));
};

}  // namespace

// A server that does not answer, and a dump that breaks off halfway: no file is renamed into
// place, no earlier backup is touched, nothing unfinished stays, and the exit status says so.
TEST_F(BackupRestore, FailedBackupsLeaveNoFileAndExitNonZero)
{
    QDir().mkpath(m_backups);
    const QString old = QDir(m_backups).filePath(QStringLiteral("%1-2020-01-01-023000.sql.gz")
                                                     .arg(testsupport::TestDatabase().database));
    QFile(old).open(QIODevice::WriteOnly);

    const QString down = m_dir.filePath(QStringLiteral("down.cnf"));
    WriteDefaults(down, testsupport::ClosedLoopbackPort());
    ScriptResult run = Backup(down);
    EXPECT_EQ(run.status, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("tarnwell-backup: 备份失败: 服务器无法连接"))) << run.output.toStdString();
    EXPECT_EQ(BackupFiles(), QStringList{QFileInfo(old).fileName()});

    // A dump tool that loses its connection after part of the dump.
    QTemporaryDir bin;
    const QString dump = bin.filePath(QStringLiteral("mariadb-dump"));
    QFile fake(dump);
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/bash\nset -o pipefail\n/usr/bin/mariadb-dump \"$@\" | head -n 40\n"
               "echo 'mariadb-dump: Error 2013: Lost connection to server during query' >&2\nexit 2\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    run = Backup(m_defaults, bin.path());
    EXPECT_EQ(run.status, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Lost connection"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("tarnwell-backup: 备份失败: 导出中断"))) << run.output.toStdString();
    EXPECT_EQ(BackupFiles(), QStringList{QFileInfo(old).fileName()});

    // The old file is kept however old it is: it is among the newest complete ones.
    run = Backup(m_defaults);
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_EQ(BackupFiles().size(), 2) << BackupFiles().join(u' ').toStdString();
}

// A backup restored onto a server that lost the database and the desks' accounts: the rows,
// the login routines and the accounts with their passwords and grants come back, and every
// kind of desk logs in. A file cut off is refused before anything changes; an existing database
// is replaced only when asked.
TEST_F(BackupRestore, RestoredServerLetsEveryDeskLogIn)
{
    ASSERT_EQ(LoginAs(School(), QStringLiteral("vu-pw")), QStringLiteral("rows=2"));
    ScriptResult run = Backup(m_defaults);
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    ASSERT_EQ(BackupFiles().size(), 1);
    const QString file = QDir(m_backups).filePath(BackupFiles().first());

    // Cut off: the last part of the file missing.
    const QString cut = m_dir.filePath(QStringLiteral("cut.sql.gz"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("bash"),
                                {QStringLiteral("-c"), QStringLiteral("gzip -dc '%1' | head -n -3 | gzip > '%2'").arg(file, cut)}),
              0);
    const QStringList restoreArgs{QStringLiteral("--defaults-extra-file"), m_defaults};
    run = Script(QStringLiteral("tarnwell-restore"), QStringList{cut, QStringLiteral("--replace")} + restoreArgs);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.output.contains(QStringLiteral("不完整: 缺少结尾的完成标记"))) << run.output.toStdString();
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM 表_名单")), QStringLiteral("2"));

    run = Script(QStringLiteral("tarnwell-restore"), QStringList{file} + restoreArgs);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.output.contains(QStringLiteral("已存在"))) << run.output.toStdString();

    // The server loses the databases and the units' accounts; a password changed since the
    // backup is set back to the one the backup holds.
    AdminExec(QStringLiteral("ALTER USER '%1'@'%' IDENTIFIED BY 'changed-later'").arg(testsupport::CountyAccount().user));
    for (const UnitAccount& unit : {School(), Town()})
        AdminExec(QStringLiteral("DROP USER '%1'@'%'").arg(unit.user));
    for (const QString& database : {testsupport::UnitDatabase(School()), testsupport::UnitDatabase(Town()),
                                    testsupport::TestDatabase().database})
        AdminExec(QStringLiteral("DROP DATABASE `%1`").arg(database));

    run = Script(QStringLiteral("tarnwell-restore"), QStringList{file} + restoreArgs);
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(姓名 ORDER BY id) FROM 表_名单")), QStringLiteral("张三,李四"));
    EXPECT_EQ(LoginAs(School(), QStringLiteral("vu-pw")), QStringLiteral("rows=2"));
    EXPECT_EQ(LoginAs(Town(), QStringLiteral("zu-pw")), QStringLiteral("rows=2"));
    EXPECT_EQ(LoginAs(testsupport::CountyAccount(), testsupport::kCountyPassword), QStringLiteral("rows=2"));
    EXPECT_EQ(LoginAs(School(), QStringLiteral("wrong")), QString());
}
