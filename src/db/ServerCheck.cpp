/*
 * Checks a server's readiness for the desk through one ServerProbe connection held for the whole
 * run, adding one CheckLine per finding to a report. Run calls the checks in a fixed order,
 * because later ones read what earlier ones left. CheckVersion stores the parsed version that
 * CheckKeys needs, and CheckTables returns the set of visible tables that CheckKeys tests for
 * primary keys. A failed connection, a missing database name or a refused database ends the run
 * early, since every later query depends on them. The rights check falls back to a separate
 * Session when database-wide privileges name no desk kind.
 */
#include "db/ServerCheck.h"

#include <QRegularExpression>
#include <QSet>

#include "db/AccessDenied.h"
#include "db/AccountKind.h"
#include "db/DeskAccountKind.h"
#include "db/Migrations.h"
#include "db/Schema.h"
#include "db/ServerProbe.h"
#include "db/Session.h"

namespace db {

// For example mariadb true with 10, 11 and 6 gives "MariaDB 10.11.6".
QString ServerVersion::Text() const
{
    return QStringLiteral("%1 %2.%3.%4")
        .arg(mariadb ? QStringLiteral("MariaDB") : QStringLiteral("MySQL"))
        .arg(major)
        .arg(minor)
        .arg(patch);
}

bool ServerVersion::Supported() const
{
    // Number packs the version as major*10000+minor*100+patch, so MariaDB 10.3.0 is 100300 and
    // MySQL 5.7.0 is 50700. A version that did not parse is never supported.
    return valid && Number() >= (mariadb ? 100300 : 50700);
}

bool ServerVersion::HasInvisibleColumns() const
{
    // MariaDB 10.3.3 packs to 100303 and MySQL 8.0.23 to 80023.
    return valid && Number() >= (mariadb ? 100303 : 80023);
}

ServerVersion ParseServerVersion(const QString& text)
{
    ServerVersion v;
    // Anchored at the start: "10.11.6-MariaDB-0+deb12u1" yields 10, 11 and 6, and whatever follows
    // the third number is ignored.
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)"));
    // A MariaDB behind some proxies still announces itself as "5.5.5-10.x.y-MariaDB".
    QString rest = text;
    // Dropping the six characters of "5.5.5-" turns "5.5.5-10.6.12-MariaDB" into
    // "10.6.12-MariaDB". A text starting "5.5.5-" without "MariaDB" is parsed as it stands, as
    // 5.5.5.
    if (rest.startsWith(QStringLiteral("5.5.5-")) && rest.contains(QStringLiteral("MariaDB"), Qt::CaseInsensitive))
        rest = rest.mid(6);
    const QRegularExpressionMatch m = re.match(rest);
    // With no leading triple, the version keeps valid false and zeros, so Supported and
    // HasInvisibleColumns both answer false.
    if (!m.hasMatch())
        return v;
    v.valid = true;
    // The kind is read from the whole original text, so "MariaDB" anywhere in it marks the server
    // as MariaDB.
    v.mariadb = text.contains(QStringLiteral("MariaDB"), Qt::CaseInsensitive);
    v.major = m.captured(1).toInt();
    v.minor = m.captured(2).toInt();
    v.patch = m.captured(3).toInt();
    return v;
}

QString CheckLine::Printed() const
{
    QString one = text;
    // Failure texts put the client library's message after a newline; flattening keeps each
    // finding on one printed line.
    one.replace(u'\n', u' ');
    return (ok ? QStringLiteral("[正常] ") : QStringLiteral("[问题] ")) + one;
}

bool ServerCheckReport::AllWell() const
{
    // True for an empty report.
    for (const CheckLine& line : lines)
        if (!line.ok)
            return false;
    return true;
}

const QStringList& FixedTables()
{
    // Names are compared lower-cased against the server's lists, so their case here does not
    // matter.
    static const QStringList tables = {QStringLiteral("tablename"), QStringLiteral("tablebak"),
                                       QStringLiteral("tows_account"), QStringLiteral("school_account"),
                                       QStringLiteral("note"), kRegistryTable};
    return tables;
}

const QStringList& KeyedTables()
{
    // The fixed tables without the two account tables, which CheckKeys does not expect a key on.
    static const QStringList tables = {QStringLiteral("tablename"), QStringLiteral("tablebak"),
                                       QStringLiteral("note"), kRegistryTable};
    return tables;
}

namespace {

// Each check adds its lines to m_report through Add. m_version and m_endpoint are filled by
// earlier checks for later ones to use.
class Checker {
public:
    Checker(const ConnectionSettings& settings, const QString& migrationsDir)
        : m_settings(settings), m_probe(settings), m_migrationsDir(migrationsDir)
    {
    }

    // CheckClient needs no connection, so it always runs. A version or charset problem is only
    // reported and the run goes on, while a missing connection or database stops it.
    ServerCheckReport Run()
    {
        CheckClient();
        if (!CheckConnection())
            return m_report;
        CheckVersion();
        CheckCharset();
        if (!CheckDatabase())
            return m_report;
        const QSet<QString> tables = CheckTables();
        CheckKeys(tables);
        CheckMigrations();
        CheckRights();
        return m_report;
    }

private:
    void Add(bool ok, const QString& text) { m_report.lines << CheckLine{ok, text}; }

    void CheckClient()
    {
        // Only informative: the run continues whichever way this answers.
        if (ClientHasCachingSha2())
            Add(true, QStringLiteral("本机客户端可使用 MySQL 8 默认的 caching_sha2_password 认证"));
        else
            Add(false, QStringLiteral("本机客户端缺少 caching_sha2_password 认证插件 (软件包 libmariadb3), "
                                      "无法登录 MySQL 8 的默认账号"));
    }

    bool CheckConnection()
    {
        // The server is joined without a database, so a missing or refused database is reported
        // separately by CheckDatabase.
        const ProbeResult result = m_probe.ConnectServer();
        if (!result.Ok()) {
            Add(false, ProbeFailureText(m_settings, result));
            return false;
        }
        m_endpoint = result.endpoint;
        Add(true, QStringLiteral("服务器 %1:%2 可连接, 用户 %3 已登录")
                      .arg(m_endpoint.host)
                      .arg(m_endpoint.port == 0 ? 3306 : m_endpoint.port)
                      .arg(m_settings.user));
        return true;
    }

    void CheckVersion()
    {
        QList<QStringList> rows;
        // If the query fails, rows stay empty, the text is empty and the version parses as
        // invalid, giving the unrecognised-version line with an empty text.
        m_probe.Rows(QStringLiteral("SELECT VERSION()"), rows);
        const QString text = rows.isEmpty() ? QString() : rows.first().value(0);
        m_version = ParseServerVersion(text);
        if (!m_version.valid)
            Add(false, QStringLiteral("无法识别服务器版本: %1").arg(text));
        else if (!m_version.Supported())
            Add(false, QStringLiteral("服务器 %1 过旧: 需要 MariaDB 10.3 或 MySQL 5.7 及以上").arg(m_version.Text()));
        else
            Add(true, QStringLiteral("服务器 %1").arg(m_version.Text()));
    }

    void CheckCharset()
    {
        // TryCharset sets the session back to utf8mb4 afterwards, so the queries that follow are
        // not affected.
        const ProbeResult result = m_probe.TryCharset();
        if (result.Ok())
            Add(true, QStringLiteral("服务器支持字符集 %1").arg(m_settings.charset));
        else
            Add(false, ProbeFailureText(m_settings, result));
    }

    bool CheckDatabase()
    {
        // Without a name there is no database to select, and every later check needs one.
        if (m_settings.database.isEmpty()) {
            Add(false, QStringLiteral("未设置数据库名 ([database] name)"));
            return false;
        }
        QList<QStringList> rows;
        // This reads information_schema by schema name, so it works before a default database is
        // chosen; the name is escaped by Quote.
        m_probe.Rows(QStringLiteral("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA "
                                    "WHERE SCHEMA_NAME = %1")
                         .arg(m_probe.Quote(m_settings.database)),
                     rows);
        // A failure here ends the run, because the later queries rely on DATABASE().
        const ProbeResult use = m_probe.UseDatabase();
        if (!use.Ok()) {
            Add(false, ProbeFailureText(m_settings, use));
            return false;
        }
        const QString charset = rows.isEmpty() ? QString() : rows.first().value(0);
        // The names are compared case-insensitively. A mismatch is reported but does not stop the
        // run.
        if (charset.compare(m_settings.charset, Qt::CaseInsensitive) != 0)
            Add(false, QStringLiteral("数据库 %1 的默认字符集是 %2, 应为 %3: 程序新建的数据表随数据库的字符集")
                           .arg(m_settings.database, charset, m_settings.charset));
        else
            Add(true, QStringLiteral("数据库 %1 存在, 默认字符集 %2").arg(m_settings.database, charset));
        return true;
    }

    // The first column of every row of `sql`, upper-cased or lower-cased as names compare.
    QSet<QString> Names(const QString& sql, bool upper = false)
    {
        QList<QStringList> rows;
        m_probe.Rows(sql, rows);
        QSet<QString> names;
        for (const QStringList& row : rows)
            names.insert(upper ? row.value(0).toUpper() : row.value(0).toLower());
        return names;
    }

    QSet<QString> CheckTables()
    {
        // Only tables the account holds some right on are listed here.
        const QSet<QString> present =
            Names(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"));
        QStringList missing;
        QStringList closed;
        for (const QString& table : FixedTables()) {
            if (present.contains(table.toLower()))
                continue;
            // The server lists only the tables the account holds a right on: a desk account
            // without rights on a table it does not need (a school's on tablebak) is refused,
            // where a missing table is unknown.
            QList<QStringList> rows;
            // LIMIT 0 reads no rows and only tests whether the table can be reached. An error
            // other than access denied files the table as missing.
            if (!m_probe.Rows(QStringLiteral("SELECT 1 FROM `%1` LIMIT 0").arg(table), rows) &&
                IsAccessDenied(m_probe.ErrorNumber()))
                closed << table;
            else
                missing << table;
        }
        // Tables the account may not read still count as present, so only truly missing tables
        // make this a problem.
        if (missing.isEmpty() && closed.isEmpty())
            Add(true, QStringLiteral("固定表齐全: %1").arg(FixedTables().join(QStringLiteral(", "))));
        else if (missing.isEmpty())
            Add(true, QStringLiteral("固定表齐全 (其中 %1 此账号无权读取)").arg(closed.join(QStringLiteral(", "))));
        else
            Add(false, QStringLiteral("缺少固定表: %1 (见 schema.sql)").arg(missing.join(QStringLiteral(", "))));
        // The returned set excludes tables the account cannot see, so CheckKeys skips them.
        return present;
    }

    void CheckKeys(const QSet<QString>& tables)
    {
        // This branch also catches an unparsed version, whose HasInvisibleColumns is false.
        if (!m_version.HasInvisibleColumns()) {
            Add(true, QStringLiteral("服务器 %1 没有隐藏列, 主键迁移 002-keys.sql 不适用 (只有集群需要)")
                          .arg(m_version.Text()));
            return;
        }
        // Any primary key will do: row_id from the migration or schema.sql, or the one MySQL
        // 8.0.30 on generates itself (my_row_id), which it may hide unless asked.
        if (!m_version.mariadb && m_version.Number() >= 80030) {
            QList<QStringList> none;
            // The outcome is ignored; this only widens what the STATISTICS query below may show.
            m_probe.Rows(QStringLiteral("SET SESSION show_gipk_in_create_table_and_information_schema = ON"), none);
        }
        // STATISTICS has one row per indexed column, and the set collapses a multi-column key to
        // one name.
        const QSet<QString> keyed = Names(QStringLiteral("SELECT TABLE_NAME FROM information_schema.STATISTICS "
                                                         "WHERE TABLE_SCHEMA = DATABASE() AND INDEX_NAME = 'PRIMARY'"));
        QStringList missing;
        int checked = 0;
        for (const QString& table : KeyedTables()) {
            // Absent or hidden tables are skipped and not counted in `checked`.
            if (!tables.contains(table.toLower()))
                continue;
            ++checked;
            if (!keyed.contains(table.toLower()))
                missing << table;
        }
        // For example, if tablebak is present but has no PRIMARY index, the line names it. If no
        // keyed table is visible at all, nothing could be checked, which is also reported as a
        // problem.
        if (!missing.isEmpty())
            Add(false, QStringLiteral("主键迁移 002-keys.sql 未执行: %1 没有主键").arg(missing.join(QStringLiteral(", "))));
        else if (checked == 0)
            Add(false, QStringLiteral("无法检查主键迁移 002-keys.sql: 数据库中没有要加主键的固定表"));
        else
            Add(true, QStringLiteral("主键迁移 002-keys.sql 已执行"));
    }

    // What the record table says against the migrations installed with the program.
    void CheckMigrations()
    {
        QList<QStringList> rows;
        QString error;
        // Access denied is reported as a passing line asking for an administrator's check, since
        // this account simply cannot tell. Any other failure, such as the table being absent, is a
        // problem.
        if (!m_probe.Rows(QStringLiteral("SELECT name FROM tarnwell_migration ORDER BY name"), rows, &error)) {
            if (IsAccessDenied(m_probe.ErrorNumber()))
                Add(true, QStringLiteral("用户 %1 无权读取迁移记录 tarnwell_migration (请用服务器管理员账号检查)")
                              .arg(m_settings.user));
            else
                Add(false, QStringLiteral("数据库没有迁移记录 tarnwell_migration: 请服务器管理员运行 tarnwell --migrate"));
            return;
        }
        QStringList recorded;
        // Because of ORDER BY name and the NNN- prefixes, recorded.last() is the highest-numbered
        // migration.
        for (const QStringList& row : rows)
            recorded << row.value(0);
        QStringList missing;
        // Each installed migration not in the record counts as missing. Recorded names with no
        // installed file are not reported.
        for (const QString& file : MigrationFiles(m_migrationsDir))
            if (!recorded.contains(file))
                missing << file;
        if (!missing.isEmpty())
            Add(false, QStringLiteral("数据库缺少迁移 %1: 请服务器管理员运行 tarnwell --migrate")
                           .arg(missing.join(QStringLiteral(", "))));
        else if (recorded.isEmpty())
            Add(false, QStringLiteral("迁移记录 tarnwell_migration 是空的: 请服务器管理员运行 tarnwell --migrate"));
        else
            Add(true, QStringLiteral("数据库迁移已执行 %1 个, 最新的是 %2").arg(recorded.size()).arg(recorded.last()));
    }

    void CheckRights()
    {
        // The account's own rows: global grants and those on this database (a grant may name
        // it by a pattern such as tarnwell\_%).
        const QString grantee = QStringLiteral(
            "CONCAT('''', SUBSTRING_INDEX(CURRENT_USER(), '@', 1), '''@''', "
            "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')");
        // TABLE_SCHEMA is used as the LIKE pattern, so a wildcard database grant matches the
        // current database. Privilege names are upper-cased for ClassifyDeskAccount.
        const QSet<QString> privileges =
            Names(QStringLiteral("SELECT PRIVILEGE_TYPE FROM information_schema.USER_PRIVILEGES WHERE GRANTEE = %1 "
                                 "UNION SELECT PRIVILEGE_TYPE FROM information_schema.SCHEMA_PRIVILEGES "
                                 "WHERE GRANTEE = %1 AND DATABASE() LIKE TABLE_SCHEMA")
                      .arg(grantee),
                  true);
        const DeskAccountKind kind = ClassifyDeskAccount(privileges);
        // Accounts whose rights are granted per table or per column show no database-wide
        // privileges. These are tried through CheckSetupAccount before being reported as lacking.
        if (kind == DeskAccountKind::None && CheckSetupAccount())
            return;
        if (kind == DeskAccountKind::None) {
            Add(false, QStringLiteral("用户 %1 的权限不够上报数据: 缺少 %2")
                           .arg(m_settings.user,
                                MissingPrivileges(DeskAccountKind::Reporting, privileges).join(QStringLiteral(", "))));
            return;
        }
        QString text = QStringLiteral("用户 %1 的权限可供%2使用").arg(m_settings.user, DeskAccountKindName(kind));
        // Any kind below County also lists the privileges County would still need.
        if (kind != DeskAccountKind::County)
            text += QStringLiteral(" (县级管理还需要 %1)")
                        .arg(MissingPrivileges(DeskAccountKind::County, privileges).join(QStringLiteral(", ")));
        Add(true, text);
    }

    // The accounts sql/accounts.sql makes hold their rights table by table and column by
    // column, which the database-wide privileges above do not show: ask what the account may
    // do. True when it is one of them (a line has then been added).
    bool CheckSetupAccount()
    {
        // A full Session opened separately from m_probe with the same settings. If it fails to
        // open, the caller reports missing privileges.
        Session session(m_settings);
        if (!session.Open())
            return false;
        const AccountKindResult found = DetectAccountKind(session);
        // An account with all rights, or one that cannot be classified, falls back to the
        // privilege report.
        if (!found.ok || found.kind == AccountKind::AllRights)
            return false;
        Add(true, QStringLiteral("用户 %1 是%2 (%3), 可供%4使用")
                      .arg(m_settings.user, AccountKindText(found.kind), found.account,
                           DeskAccountKindName(DeskKindOf(found.kind))));
        return true;
    }

    ConnectionSettings m_settings;
    ServerProbe m_probe;
    QString m_migrationsDir;
    // Set by CheckConnection.
    HostPort m_endpoint;
    // Set by CheckVersion; read by CheckKeys.
    ServerVersion m_version;
    ServerCheckReport m_report;
};

}  // namespace

ServerCheckReport CheckServer(const ConnectionSettings& settings, const QString& migrationsDir)
{
    // A fresh Checker for each call; its probe connection closes when the temporary goes.
    return Checker(settings, migrationsDir).Run();
}

}  // namespace db
