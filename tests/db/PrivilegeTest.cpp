#include <QRegularExpression>
#include <gtest/gtest.h>

#include "db/AccessDenied.h"
#include "db/AccountKind.h"
#include "db/Session.h"
#include "support/DeskAccounts.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using namespace db;
using testsupport::Desk;

namespace {

// A listed data table with rows of two schools, a hidden one, and the accounts, made before
// the accounts script runs (its migration must reach both tables).
class PrivilegeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ResetTestDatabase();
        testsupport::AdminExec(QStringLiteral(
            "CREATE TABLE 表_甲 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,PRIMARY KEY ( "
            "id ));"
            "CREATE TABLE 表_甲info (姓名 text); INSERT INTO 表_甲info VALUES ('非空');"
            "CREATE TABLE 表_旧 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,PRIMARY KEY ( id ));"
            "CREATE TABLE 表_旧info (x text);"
            "INSERT INTO tablename(Name) VALUES ('表_甲'); INSERT INTO tablebak VALUES ('表_旧');"
            "INSERT INTO 表_甲 (乡镇,学校,姓名) VALUES ('zu','vu','甲'),('zu','wu','乙');"
            "INSERT INTO tows_account VALUES ('zu','zu-pw');"
            "INSERT INTO school_account VALUES ('zu','vu','vu-pw'),('zu','wu','wu-pw')"));
        const testsupport::ScriptRun first = testsupport::RunAccountsScript();
        ASSERT_EQ(first.status, 0) << first.output.toStdString();
    }
};

}  // namespace

TEST_F(PrivilegeTest, ScriptRunsAgainWithoutErrorAndRefusesAnEmptyPasswordBeforeChangingAnything)
{
    Session reporting(testsupport::DeskSettings(Desk::Reporting));
    ASSERT_TRUE(reporting.Open());
    const testsupport::ScriptRun unfilled =
        testsupport::RunAccountsScript(QStringLiteral(", @county_password=''"));
    EXPECT_NE(unfilled.status, 0);
    EXPECT_TRUE(unfilled.output.contains(
        QStringLiteral("Fill in @reporting_password, @township_password and @county_password")))
        << unfilled.output.toStdString();
    // The school desk still logs in through its routine.
    db::Result unit = reporting.Query(QStringLiteral("SELECT tarnwell_school_login('vu-pw')"));
    ASSERT_TRUE(unit.Next()) << reporting.ErrorText().toStdString();
    EXPECT_EQ(unit.Value(0), QStringLiteral("2:zuvu"));
    unit = db::Result();

    const testsupport::ScriptRun again = testsupport::RunAccountsScript();
    EXPECT_EQ(again.status, 0) << again.output.toStdString();
    EXPECT_TRUE(again.output.trimmed().isEmpty()) << again.output.toStdString();
    EXPECT_TRUE(reporting.Query(QStringLiteral("SELECT * FROM 表_旧info")).IsValid())
        << reporting.ErrorText().toStdString();
    EXPECT_FALSE(reporting.Query(QStringLiteral("SELECT password FROM school_account")).IsValid());
    // Only the two login routines stay; the setup's helpers go, a refused run's too.
    EXPECT_EQ(testsupport::AdminScalar(
                  QStringLiteral("SELECT GROUP_CONCAT(ROUTINE_NAME ORDER BY ROUTINE_NAME) "
                                 "FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=DATABASE()")),
              QStringLiteral("tarnwell_school_login,tarnwell_town_login"));
}

TEST_F(PrivilegeTest, EachAccountRunsWhatItsDeskNeedsAndNothingMore)
{
    enum : int { R = 1, T = 2, C = 4 };
    // What each account may run (R, T, C); every other account must be refused. The county's
    // column runs last, in this order, and leaves the database as it found it.
    struct Case {
        const char* sql;
        int allowed;
    } const cases[] = {
        {"SELECT name FROM  tablename", R | T | C},
        {"SELECT * FROM  表_甲info", R | T | C},
        {"SELECT * FROM 表_旧info", R | T | C},
        {"select * from note", R | T | C},
        {"SELECT 乡镇,行政村,姓名,证件号码 FROM 全县建档立卡扶贫库", R | T | C},
        {" SELECT account FROM tows_account", R | T | C},
        {"SELECT account FROM school_account where townsname='zu'", R | T | C},
        {"SELECT * FROM 表_甲 where 乡镇='zu' and 学校='vu'", R | T | C},
        {" delete from 表_甲 where  学校='vu' and 乡镇='zu'", R | T | C},
        {"INSERT INTO 表_甲 (乡镇,学校,姓名) VALUES ('zu','vu','甲')", R | T | C},
        {"SELECT * FROM 表_甲  where 学校 in (select account from school_account)  order by 乡镇,学校 asc",
         R | T | C},
        {"SELECT tarnwell_school_login('vu-pw')", R | T | C},
        // The schools' passwords and accounts: the township's work.
        {"SELECT password FROM school_account", T | C},
        {"SELECT * FROM school_account order by townsname,account asc", T | C},
        {"select account,password from school_account where townsname='zu'", T | C},
        {"delete from school_account where  townsname='nowhere'", T | C},
        {"SELECT tarnwell_town_login('zu-pw')", T | C},
        // The county's alone.
        {"SELECT password FROM tows_account", C},
        {"select account,password from tows_account ", C},
        {"delete from tows_account where account='nowhere'", C},
        {"SELECT * FROM tablebak", C},
        {"INSERT INTO tablename(Name)  VALUE('表_丙');", C},
        {" DELETE FROM tablename where name='表_丙'", C},
        {"INSERT INTO tablebak VALUES ('表_丙')", C},
        {" DELETE FROM tablebak where tablename='表_丙'", C},
        {"update note set note=note", C},
        {"update 表_甲info  set 姓名='非空';", C},
        {"DELETE FROM 全县建档立卡扶贫库 WHERE 1=0", C},
        {"TRUNCATE TABLE 全县建档立卡扶贫库", C},
        {"CREATE TABLE 表_丙 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,PRIMARY KEY ( id ))", C},
        {"ALTER TABLE 表_甲 COMMENT='x'", C},
        {"RENAME TABLE note TO note_old, note_old TO note", C},
        {" TRUNCATE TABLE 表_丙 ", C},
        {" DROP TABLE 表_丙 ", C},
    };
    for (const Desk desk : {Desk::Reporting, Desk::Township, Desk::County}) {
        const int bit = desk == Desk::Reporting ? R : desk == Desk::Township ? T : C;
        Session session(testsupport::DeskSettings(desk));
        ASSERT_TRUE(session.Open()) << session.ErrorText().toStdString();
        for (const Case& c : cases) {
            const QString sql = QString::fromUtf8(c.sql);
            const bool ran = session.Execute(sql);
            const std::string what =
                QStringLiteral("%1 as %2: %3").arg(sql).arg(bit).arg(session.ErrorText()).toStdString();
            if (c.allowed & bit) {
                EXPECT_TRUE(ran) << what;
            } else {
                EXPECT_FALSE(ran) << what;
                EXPECT_TRUE(IsAccessDenied(session.ErrorNumber())) << what;
                // Said plainly, never as the server's "command denied".
                EXPECT_TRUE(session.ErrorText().startsWith(QStringLiteral("此电脑的数据库账号没有"))) << what;
                EXPECT_FALSE(session.ErrorText().contains(QStringLiteral("denied"))) << what;
            }
        }
    }
    // Nothing a refused statement touched has changed.
    EXPECT_EQ(
        testsupport::AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES "
                                                "WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME LIKE '表%'")),
        QStringLiteral("4"));
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT COUNT(*) FROM school_account")),
              QStringLiteral("2"));
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(Name) FROM tablename")),
              QStringLiteral("表_甲"));
}

TEST_F(PrivilegeTest, AccountKindIsToldByWhatTheAccountMayDo)
{
    const struct {
        db::ConnectionSettings settings;
        AccountKind kind;
    } cases[] = {
        {testsupport::DeskSettings(Desk::Reporting), AccountKind::Reporting},
        {testsupport::DeskSettings(Desk::Township), AccountKind::Township},
        {testsupport::DeskSettings(Desk::County), AccountKind::County},
        {testsupport::TestDatabase(), AccountKind::AllRights},  // the tests' own account
    };
    for (const auto& c : cases) {
        Session session(c.settings);
        ASSERT_TRUE(session.Open());
        const AccountKindResult found = DetectAccountKind(session);
        ASSERT_TRUE(found.ok) << found.error.toStdString();
        EXPECT_EQ(found.kind, c.kind) << c.settings.user.toStdString();
        EXPECT_TRUE(found.account.startsWith(c.settings.user + u'@')) << found.account.toStdString();
    }
    // A server where the accounts were never made: the one account is all-rights.
    testsupport::AdminExec(QStringLiteral("DROP VIEW tarnwell_accounts"));
    Session county(testsupport::DeskSettings(Desk::County));
    ASSERT_TRUE(county.Open());
    EXPECT_EQ(DetectAccountKind(county).kind, AccountKind::AllRights);
}

TEST(AccessDenied, NamesTheMissingRightInTheServersOwnWordsOfBothServers)
{
    const QString tail = QStringLiteral(
        "\n请在有此权限的电脑上操作, 或请管理员检查此电脑的数据库账号(配置文件 [database] 段的 user).");
    const struct {
        unsigned number;
        const char* server;
        const char* plain;
    } cases[] = {
        // MariaDB 10.11 names the table with its database in backquotes, MySQL in single quotes.
        {1142, "DROP command denied to user 'tw'@'127.0.0.1' for table `tarnwell`.`tablename`",
         "此电脑的数据库账号没有管理权限: 不能删除或清空表 tablename."},
        {1142, "DROP, ALTER command denied to user 'tw'@'localhost' for table 'note'",
         "此电脑的数据库账号没有管理权限: 不能删除或清空表 note."},
        {1142, "INSERT command denied to user 'tw'@'%' for table 'tablebak'",
         "此电脑的数据库账号没有管理权限: 不能向表 tablebak 写入数据."},
        {1142, "INSERT command denied to user 'tw'@'%' for table `db`.`表_甲`",
         "此电脑的数据库账号没有上报此表数据的权限: 不能向表 表_甲 写入数据."},
        {1142, "SELECT command denied to user 'tw'@'%' for table `db`.`表_甲`",
         "此电脑的数据库账号没有读取此表的权限: 不能读取表 表_甲."},
        {1143,
         "SELECT command denied to user 'tw'@'127.0.0.1' for column 'password' in table 'school_account'",
         "此电脑的数据库账号没有读取密码的权限: 不能读取表 school_account 的 password 列."},
        {1370, "execute command denied to user 'tw'@'%' for routine 'db.tarnwell_town_login'",
         "此电脑的数据库账号没有登录检查的权限: 不能执行 tarnwell_town_login."},
        {1044, "Access denied for user 'tw'@'%' to database 'tarnwell'",
         "此电脑的数据库账号没有使用此数据库的权限: 不能使用数据库 tarnwell."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessDeniedText(c.number, QString::fromUtf8(c.server)), QString::fromUtf8(c.plain) + tail)
            << c.server;
    EXPECT_TRUE(AccessDeniedText(1146, QStringLiteral("Table 'x' doesn't exist")).isEmpty());
}
