// The trial connection and the server check that the people setting desks up rely on.
#include <QFile>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

#include "db/DeskAccountKind.h"
#include "db/ServerCheck.h"
#include "db/ServerProbe.h"
#include "support/DeskAccounts.h"
#include "support/TestDatabase.h"

using namespace db;

namespace {

// Flattens a report into its printed lines, in the order CheckServer made them, so tests can
// compare or search them as strings.
QStringList Printed(const ServerCheckReport& report)
{
    QStringList lines;
    for (const CheckLine& line : report.lines)
        lines << line.Printed();
    return lines;
}

}  // namespace

// Number packs the version as major*10000+minor*100+patch: 10.11.6 gives 101106 and 8.0.36 gives
// 80036.
TEST(ServerVersion, KindAndFeaturesFromVersionText)
{
    // The cases sit on both sides of each boundary the table shows: MariaDB 10.3.2 is supported
    // and 10.2.44 is not, MySQL 5.7.44 is supported and 5.6.51 is not. Invisible columns are false
    // for 10.3.2 and 8.0.22 but true for 10.3.39 and 8.0.36. The 5.5.5- case parses the version
    // after the prefix, giving 100339.
    struct Case {
        const char* text;
        bool mariadb;
        int number;
        bool supported;
        bool invisible;
    } cases[] = {
        {"10.11.6-MariaDB-0+deb12u1-log", true, 101106, true, true},
        {"10.3.2-MariaDB", true, 100302, true, false},
        {"10.2.44-MariaDB", true, 100244, false, false},
        {"5.5.5-10.3.39-MariaDB", true, 100339, true, true},
        {"8.0.36-0ubuntu0.22.04.1", false, 80036, true, true},
        {"8.0.22", false, 80022, true, false},
        {"5.7.44-log", false, 50744, true, false},
        {"5.6.51", false, 50651, false, false},
    };
    for (const Case& c : cases) {
        const ServerVersion v = ParseServerVersion(QString::fromLatin1(c.text));
        EXPECT_TRUE(v.valid) << c.text;
        EXPECT_EQ(v.mariadb, c.mariadb) << c.text;
        EXPECT_EQ(v.Number(), c.number) << c.text;
        EXPECT_EQ(v.Supported(), c.supported) << c.text;
        EXPECT_EQ(v.HasInvisibleColumns(), c.invisible) << c.text;
    }
    // A string that cannot be parsed reads as unsupported.
    EXPECT_FALSE(ParseServerVersion(QStringLiteral("garbage")).Supported());
}

// Each kind needs the privileges of the one before plus its own. Reporting needs SELECT, INSERT
// and DELETE, Township adds UPDATE and CREATE, and County adds DROP and ALTER. SELECT alone
// classifies as None.
TEST(DeskAccount, RightsReadAsTheDeskTheyCanServe)
{
    auto set = [](std::initializer_list<const char*> names) {
        QSet<QString> s;
        for (const char* n : names)
            s.insert(QString::fromLatin1(n));
        return s;
    };
    EXPECT_EQ(ClassifyDeskAccount(set({"SELECT"})), DeskAccountKind::None);
    EXPECT_EQ(ClassifyDeskAccount(set({"SELECT", "INSERT", "DELETE"})), DeskAccountKind::Reporting);
    EXPECT_EQ(ClassifyDeskAccount(set({"SELECT", "INSERT", "DELETE", "UPDATE", "CREATE"})), DeskAccountKind::Township);
    EXPECT_EQ(ClassifyDeskAccount(set({"SELECT", "INSERT", "DELETE", "UPDATE", "CREATE", "DROP", "ALTER"})),
              DeskAccountKind::County);
    // The missing privileges come in the order of the kind's list, not alphabetically: CREATE,
    // DROP, ALTER.
    EXPECT_EQ(MissingPrivileges(DeskAccountKind::County, set({"SELECT", "INSERT", "DELETE", "UPDATE"})),
              (QStringList{QStringLiteral("CREATE"), QStringLiteral("DROP"), QStringLiteral("ALTER")}));
}

// Each mistake a person can make in the settings is named as what it is.
TEST(ServerProbe, NamesTheExactFailure)
{
    // Each case changes one field of a working setup, so the failure seen can be laid to that
    // field alone.
    const ConnectionSettings good = testsupport::TestDatabase();
    // Used so the connect attempt fails as Unreachable rather than reaching a server.
    const uint32_t closed = testsupport::ClosedLoopbackPort();
    struct Case {
        const char* what;
        std::function<void(ConnectionSettings&)> change;
        ProbeFailure failure;
        // Only the prefix is compared, so anything ProbeFailureText appends after it does not
        // affect the test.
        QString textStart;
    } cases[] = {
        {"works", [](ConnectionSettings&) {}, ProbeFailure::None, QString()},
        {"port", [&](ConnectionSettings& s) { s.port = closed; }, ProbeFailure::Unreachable,
         QStringLiteral("无法连接服务器 127.0.0.1:%1: 主机不存在、服务器未启动或端口不对.").arg(closed)},
        {"password", [](ConnectionSettings& s) { s.password = QStringLiteral("wrong"); }, ProbeFailure::AccessDenied,
         QStringLiteral("服务器 127.0.0.1:%1 拒绝了用户 %2: 用户名或密码错误").arg(good.port).arg(good.user)},
        {"database", [](ConnectionSettings& s) { s.database = QStringLiteral("no_such_db"); },
         ProbeFailure::UnknownDatabase, QStringLiteral("服务器 127.0.0.1:%1 上没有数据库 no_such_db.").arg(good.port)},
        {"charset", [](ConnectionSettings& s) { s.charset = QStringLiteral("nosuchcs"); }, ProbeFailure::NoCharset,
         QStringLiteral("服务器 127.0.0.1:%1 不支持字符集 nosuchcs.").arg(good.port)},
        {"empty", [](ConnectionSettings& s) { s.password.clear(); }, ProbeFailure::NotConfigured,
         QStringLiteral("未设置数据库服务器、用户或密码.")},
    };
    // An empty password counts as NotConfigured, not as a wrong password.
    for (const Case& c : cases) {
        ConnectionSettings s = good;
        c.change(s);
        ServerProbe probe(s);
        const ProbeResult result = probe.Connect();
        EXPECT_EQ(result.failure, c.failure) << c.what << ": " << result.error.toStdString();
        // ProbeFailureText takes the settings as well as the result, because its texts name the
        // host, port, user, database or charset taken from them.
        const QString text = ProbeFailureText(s, result);
        EXPECT_TRUE(text.startsWith(c.textStart)) << c.what << ": " << text.toStdString();
    }
}

// A database made before the fixed tables had keys takes them from the keys migration, twice
// without change; the hidden key stays out of SELECT * and of inserts without a column list. A
// table that already has a primary key of another name (the one MySQL 8.0.30 on generates
// under sql_generate_invisible_primary_key) is left alone, and the check counts its key.
TEST(ServerCheck, KeysMigrationRunsTwiceStaysHiddenAndTakesAnyKey)
{
    // Starts from the standard schema, then rebuilds it as a database made before the keys. Three
    // tables lose row_id, and note is recreated with a key of another name.
    testsupport::ResetTestDatabase();
    testsupport::AdminExec(QStringLiteral(
        "ALTER TABLE tablename DROP COLUMN row_id; ALTER TABLE tablebak DROP COLUMN row_id;"
        "ALTER TABLE 全县建档立卡扶贫库 DROP COLUMN row_id; DROP TABLE note;"
        "CREATE TABLE note (my_row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY, note MEDIUMTEXT)"
        " DEFAULT CHARSET=gbk"));
    // TARNWELL_SOURCE_DIR is a compile-time path to the source tree, so the script run is the one
    // kept with the code.
    QFile keys(QStringLiteral(TARNWELL_SOURCE_DIR "/sql/migrations/002-keys.sql"));
    ASSERT_TRUE(keys.open(QIODevice::ReadOnly));
    const QString script = QString::fromUtf8(keys.readAll());
    // The second run checks that the script can be repeated on a migrated database. The query
    // after it shows the same outcome as a single run.
    for (int run = 0; run < 2; ++run)
        testsupport::AdminExec(script);
    // Lists the tables whose row_id is invisible. note must be absent, since it kept its own
    // my_row_id key.
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral(
                  "SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM information_schema.COLUMNS "
                  "WHERE TABLE_SCHEMA = DATABASE() AND COLUMN_NAME = 'row_id' AND EXTRA LIKE '%INVISIBLE%'")),
              QStringLiteral("tablebak,tablename,全县建档立卡扶贫库"));
    // Each insert gives one value for a two-column table. That works because the invisible row_id
    // is left out of the implied column list.
    testsupport::AdminExec(QStringLiteral("INSERT INTO tablebak VALUES ('表_甲'); INSERT INTO tablebak VALUES ('表_乙')"));
    // Ordering by the hidden row_id returns the rows in the order they were inserted.
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral(
                  "SELECT GROUP_CONCAT(tablename ORDER BY row_id) FROM tablebak")),
              QStringLiteral("表_甲,表_乙"));
    // my_row_id on note counts as a primary key, so the migration is reported as done.
    EXPECT_TRUE(Printed(CheckServer(testsupport::TestDatabase()))
                    .contains(QStringLiteral("[正常] 主键迁移 002-keys.sql 已执行")));
    // Restores the standard schema so later tests do not see the altered tables.
    testsupport::ResetTestDatabase();
}

TEST(ServerCheck, ReportsEachCheckAndWhatIsMissing)
{
    // Reset first so the check sees the full standard schema and all nine lines come out ok.
    testsupport::ResetTestDatabase();
    const ConnectionSettings settings = testsupport::TestDatabase();
    const QString db = settings.database;

    ServerCheckReport report = CheckServer(settings);
    const QStringList lines = Printed(report);
    EXPECT_TRUE(report.AllWell()) << lines.join(u'\n').toStdString();
    // The lines come in a fixed order: client authentication, connection, server version, charset
    // support, database charset, fixed tables, keys migration, migration record, account rights.
    ASSERT_EQ(lines.size(), 9) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("[正常] 本机客户端可使用 MySQL 8 默认的 caching_sha2_password 认证"));
    EXPECT_EQ(lines[1], QStringLiteral("[正常] 服务器 127.0.0.1:%1 可连接, 用户 %2 已登录").arg(settings.port).arg(settings.user));
    // The test server is expected to be MariaDB 10.x; the rest of the version text is not checked.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("[正常] 服务器 MariaDB 10."))) << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("[正常] 服务器支持字符集 gbk"));
    EXPECT_EQ(lines[4], QStringLiteral("[正常] 数据库 %1 存在, 默认字符集 gbk").arg(db));
    EXPECT_EQ(lines[5], QStringLiteral("[正常] 固定表齐全: tablename, tablebak, tows_account, school_account, note, "
                                       "全县建档立卡扶贫库"));
    EXPECT_EQ(lines[6], QStringLiteral("[正常] 主键迁移 002-keys.sql 已执行"));
    // Only the prefix is fixed; what follows it is not checked.
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("[正常] 数据库迁移已执行 "))) << lines[7].toStdString();
    // The test account holds county rights, so the line lists nothing as missing.
    EXPECT_EQ(lines[8], QStringLiteral("[正常] 用户 %1 的权限可供县级管理使用").arg(settings.user));

    // One fixed table gone, another without its key: both named, and the check fails.
    testsupport::AdminExec(QStringLiteral("DROP TABLE school_account; ALTER TABLE note DROP COLUMN row_id"));
    // Both problems show up in one report, one line each.
    report = CheckServer(settings);
    EXPECT_FALSE(report.AllWell());
    EXPECT_TRUE(Printed(report).contains(QStringLiteral("[问题] 缺少固定表: school_account (见 schema.sql)")));
    EXPECT_TRUE(Printed(report).contains(QStringLiteral("[问题] 主键迁移 002-keys.sql 未执行: note 没有主键")));

    // Without the tables that take keys there is nothing to call done; nor without a record.
    testsupport::AdminExec(QStringLiteral("DROP TABLE tablename, tablebak, note, 全县建档立卡扶贫库, tarnwell_migration"));
    report = CheckServer(settings);
    EXPECT_TRUE(Printed(report).contains(QStringLiteral("[问题] 无法检查主键迁移 002-keys.sql: 数据库中没有要加主键的固定表")));
    EXPECT_TRUE(Printed(report).contains(
        QStringLiteral("[问题] 数据库没有迁移记录 tarnwell_migration: 请服务器管理员运行 tarnwell --migrate")));

    // A database in another charset makes the tables the program creates lose Chinese.
    testsupport::AdminExec(QStringLiteral("ALTER DATABASE `%1` CHARACTER SET latin1").arg(db));
    // The charset line states both the charset found and the one expected, here latin1 against
    // gbk.
    EXPECT_TRUE(Printed(CheckServer(settings))
                    .contains(QStringLiteral("[问题] 数据库 %1 的默认字符集是 latin1, 应为 gbk: 程序新建的数据表随数据库的字符集")
                                  .arg(db)));
    // Resets so the altered charset and dropped tables do not reach later tests.
    testsupport::ResetTestDatabase();
}

// An account with only a school desk's rights is told what a county desk would still need.
TEST(ServerCheck, AccountRightsOfAReportingDesk)
{
    const ConnectionSettings admin = testsupport::TestDatabase();
    // DROP USER IF EXISTS clears an account left from an earlier run so CREATE USER succeeds. The
    // grant gives only the three reporting privileges on this database.
    testsupport::AdminExec(QStringLiteral(
        "DROP USER IF EXISTS 'tw_school'@'127.0.0.1'; CREATE USER 'tw_school'@'127.0.0.1' IDENTIFIED BY 'pw';"
        "GRANT SELECT, INSERT, DELETE ON `%1`.* TO 'tw_school'@'127.0.0.1'").arg(admin.database));
    // Same server and database as the admin settings; only the login differs.
    ConnectionSettings school = admin;
    school.user = QStringLiteral("tw_school");
    school.password = QStringLiteral("pw");
    const ServerCheckReport report = CheckServer(school);
    // A reporting account still passes the check. AllWell does not require county rights; the
    // lacking ones are only noted in the line.
    EXPECT_TRUE(report.AllWell()) << Printed(report).join(u'\n').toStdString();
    EXPECT_EQ(report.lines.last().Printed(),
              QStringLiteral("[正常] 用户 tw_school 的权限可供学校上报使用 (县级管理还需要 UPDATE, CREATE, DROP, ALTER)"));

    // With DELETE revoked, the account falls below Reporting and the rights line becomes a problem
    // naming that privilege.
    testsupport::AdminExec(QStringLiteral("REVOKE DELETE ON `%1`.* FROM 'tw_school'@'127.0.0.1'").arg(admin.database));
    EXPECT_EQ(CheckServer(school).lines.last().Printed(),
              QStringLiteral("[问题] 用户 tw_school 的权限不够上报数据: 缺少 DELETE"));
    // Removes the account so a rerun starts without it.
    testsupport::AdminExec(QStringLiteral("DROP USER 'tw_school'@'127.0.0.1'"));
}

// The accounts the setup script makes hold their rights table by table: each is named for the
// desk it serves, and the desk's check is all well.
TEST(ServerCheck, AccountsOfTheSetupScriptAreNamed)
{
    // A nonzero status stops the test, since every case below logs in with the accounts the script
    // creates.
    ASSERT_EQ(testsupport::RunAccountsScript().status, 0);
    const struct {
        testsupport::Desk desk;
        QString kind;
    } cases[] = {
        {testsupport::Desk::Reporting, QStringLiteral("学校上报账号")},
        {testsupport::Desk::Township, QStringLiteral("乡镇管理账号")},
        {testsupport::Desk::County, QStringLiteral("县级管理")},
    };
    // Each desk logs in with its own settings. Its last line must be ok and must contain the
    // desk's kind as a substring.
    for (const auto& c : cases) {
        const ServerCheckReport report = CheckServer(testsupport::DeskSettings(c.desk));
        const QString printed = Printed(report).join(u'\n');
        EXPECT_TRUE(report.AllWell()) << printed.toStdString();
        // Checked apart from AllWell so a failure points at the rights line itself.
        EXPECT_TRUE(report.lines.last().Printed().startsWith(QStringLiteral("[正常]")));
        EXPECT_TRUE(report.lines.last().Printed().contains(c.kind)) << printed.toStdString();
    }
}
