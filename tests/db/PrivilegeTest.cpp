/*
 * Checks that AccessDeniedText turns a server's access refusal, given by error number and message,
 * into a plain explanation. The explanation names the table, column, routine or database that was
 * refused and ends with one fixed hint. An error number that is not one of these refusals gives an
 * empty string.
 */
#include <gtest/gtest.h>

#include "db/AccessDenied.h"

using namespace db;

TEST(AccessDenied, NamesTheMissingRightInTheServersOwnWordsOfBothServers)
{
    // Every expected text ends with this hint, so each case only states the part that names the
    // missing right.
    const QString tail = QStringLiteral(
        "\n请在有此权限的电脑上操作, 或请管理员检查此电脑的数据库账号(配置文件 [database] 段的 user).");
    // The text depends on the table as well as the verb: INSERT into tablebak reads as a missing
    // admin right, INSERT into 表_甲 as a missing reporting right.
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
