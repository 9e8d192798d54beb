#include "db/ServerCheck.h"

#include <QRegularExpression>
#include <QSet>

#include "db/AccessDenied.h"
#include "db/DeskAccountKind.h"
#include "db/Schema.h"
#include "db/ServerProbe.h"

namespace db {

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
    return valid && Number() >= (mariadb ? 100300 : 50700);
}

bool ServerVersion::HasInvisibleColumns() const
{
    return valid && Number() >= (mariadb ? 100303 : 80023);
}

ServerVersion ParseServerVersion(const QString& text)
{
    ServerVersion v;
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)"));
    // A MariaDB behind some proxies still announces itself as "5.5.5-10.x.y-MariaDB".
    QString rest = text;
    if (rest.startsWith(QStringLiteral("5.5.5-")) && rest.contains(QStringLiteral("MariaDB"), Qt::CaseInsensitive))
        rest = rest.mid(6);
    const QRegularExpressionMatch m = re.match(rest);
    if (!m.hasMatch())
        return v;
    v.valid = true;
    v.mariadb = text.contains(QStringLiteral("MariaDB"), Qt::CaseInsensitive);
    v.major = m.captured(1).toInt();
    v.minor = m.captured(2).toInt();
    v.patch = m.captured(3).toInt();
    return v;
}

QString CheckLine::Printed() const
{
    QString one = text;
    one.replace(u'\n', u' ');
    return (ok ? QStringLiteral("[正常] ") : QStringLiteral("[问题] ")) + one;
}

bool ServerCheckReport::AllWell() const
{
    for (const CheckLine& line : lines)
        if (!line.ok)
            return false;
    return true;
}

const QStringList& FixedTables()
{
    static const QStringList tables = {QStringLiteral("tablename"), QStringLiteral("tablebak"),
                                       QStringLiteral("tows_account"), QStringLiteral("school_account"),
                                       QStringLiteral("note"), kRegistryTable};
    return tables;
}

const QStringList& KeyedTables()
{
    static const QStringList tables = {QStringLiteral("tablename"), QStringLiteral("tablebak"),
                                       QStringLiteral("note"), kRegistryTable};
    return tables;
}

namespace {

class Checker {
public:
    explicit Checker(const ConnectionSettings& settings) : m_settings(settings), m_probe(settings) {}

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
        CheckRights();
        return m_report;
    }

private:
    void Add(bool ok, const QString& text) { m_report.lines << CheckLine{ok, text}; }

    void CheckClient()
    {
        if (ClientHasCachingSha2())
            Add(true, QStringLiteral("本机客户端可使用 MySQL 8 默认的 caching_sha2_password 认证"));
        else
            Add(false, QStringLiteral("本机客户端缺少 caching_sha2_password 认证插件 (软件包 libmariadb3), "
                                      "无法登录 MySQL 8 的默认账号"));
    }

    bool CheckConnection()
    {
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
        const ProbeResult result = m_probe.TryCharset();
        if (result.Ok())
            Add(true, QStringLiteral("服务器支持字符集 %1").arg(m_settings.charset));
        else
            Add(false, ProbeFailureText(m_settings, result));
    }

    bool CheckDatabase()
    {
        if (m_settings.database.isEmpty()) {
            Add(false, QStringLiteral("未设置数据库名 ([database] name)"));
            return false;
        }
        QList<QStringList> rows;
        m_probe.Rows(QStringLiteral("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA "
                                    "WHERE SCHEMA_NAME = %1")
                         .arg(m_probe.Quote(m_settings.database)),
                     rows);
        const ProbeResult use = m_probe.UseDatabase();
        if (!use.Ok()) {
            Add(false, ProbeFailureText(m_settings, use));
            return false;
        }
        const QString charset = rows.isEmpty() ? QString() : rows.first().value(0);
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
            if (!m_probe.Rows(QStringLiteral("SELECT 1 FROM `%1` LIMIT 0").arg(table), rows) &&
                IsAccessDenied(m_probe.ErrorNumber()))
                closed << table;
            else
                missing << table;
        }
        if (missing.isEmpty() && closed.isEmpty())
            Add(true, QStringLiteral("固定表齐全: %1").arg(FixedTables().join(QStringLiteral(", "))));
        else if (missing.isEmpty())
            Add(true, QStringLiteral("固定表齐全 (其中 %1 此账号无权读取)").arg(closed.join(QStringLiteral(", "))));
        else
            Add(false, QStringLiteral("缺少固定表: %1 (见 schema.sql)").arg(missing.join(QStringLiteral(", "))));
        return present;
    }

    void CheckKeys(const QSet<QString>& tables)
    {
        if (!m_version.HasInvisibleColumns()) {
            Add(true, QStringLiteral("服务器 %1 没有隐藏列, 主键迁移 keys.sql 不适用 (只有集群需要)")
                          .arg(m_version.Text()));
            return;
        }
        const QSet<QString> keyed = Names(QStringLiteral("SELECT TABLE_NAME FROM information_schema.COLUMNS "
                                                         "WHERE TABLE_SCHEMA = DATABASE() AND COLUMN_NAME = 'row_id'"));
        QStringList missing;
        for (const QString& table : KeyedTables())
            if (tables.contains(table.toLower()) && !keyed.contains(table.toLower()))
                missing << table;
        if (missing.isEmpty())
            Add(true, QStringLiteral("主键迁移 keys.sql 已执行"));
        else
            Add(false, QStringLiteral("主键迁移 keys.sql 未执行: %1 没有 row_id").arg(missing.join(QStringLiteral(", "))));
    }

    // Which way of giving desks accounts the database is on, and whether the desk's account
    // can read what a desk must not: the units' passwords, or every school's rows.
    void CheckRights()
    {
        CheckNoStatementRunner();
        QList<QStringList> rows;
        if (m_probe.Rows(QStringLiteral("SELECT kind, town, school FROM unit_names "
                                        "WHERE account = SUBSTRING_INDEX(USER(), '@', 1)"),
                         rows)) {
            CheckUnitSchemeAccount(rows.isEmpty() ? QStringList() : rows.first());
            return;
        }
        // A unit's own account, in its view database.
        if (m_probe.Rows(QStringLiteral("SELECT kind, town, school FROM my_unit"), rows) && !rows.isEmpty()) {
            CheckUnitSchemeAccount(rows.first());
            return;
        }
        const QStringList reach = Reach();
        Add(false, QStringLiteral("账号方案: 各单位共用数据库账号 (未运行 sql/setup/units.sql); 用户 %1 %2")
                       .arg(m_settings.user, reach.isEmpty() ? QStringLiteral("的权限不够上报数据")
                                                             : reach.join(QStringLiteral(", "))));
    }

    void CheckUnitSchemeAccount(const QStringList& unit)
    {
        const QString kind = unit.value(0);
        if (kind == QLatin1String("county")) {
            const QStringList missing = MissingPrivileges(DeskAccountKind::County, Privileges());
            if (missing.isEmpty())
                Add(true, QStringLiteral("账号方案: 每个单位一个服务器账号; 用户 %1 是县级管理账号").arg(m_settings.user));
            else
                Add(false, QStringLiteral("账号方案: 每个单位一个服务器账号; 用户 %1 是县级管理账号, 但缺少 %2")
                               .arg(m_settings.user, missing.join(QStringLiteral(", "))));
            return;
        }
        if (!kind.isEmpty()) {
            Add(false, QStringLiteral("账号方案: 每个单位一个服务器账号; 用户 %1 是%2的账号, 不应写在电脑的配置文件里: "
                                      "配置文件应使用登录用的目录账号, 单位的密码在登录时输入")
                           .arg(m_settings.user, unit.value(1) + unit.value(2)));
            return;
        }
        const QStringList reach = Reach();
        if (reach.isEmpty())
            Add(true, QStringLiteral("账号方案: 每个单位一个服务器账号; 用户 %1 是登录用的目录账号, 只能读取单位名称")
                          .arg(m_settings.user));
        else
            Add(false, QStringLiteral("账号方案: 每个单位一个服务器账号, 但用户 %1 不是其中的账号: 它%2")
                           .arg(m_settings.user, reach.join(QStringLiteral(", "))));
    }

    // What the account can reach that only the county may: the passwords, every school's rows.
    QStringList Reach()
    {
        QList<QStringList> rows;
        QStringList reach;
        if (m_probe.Rows(QStringLiteral("SELECT password FROM tows_account LIMIT 0"), rows) ||
            m_probe.Rows(QStringLiteral("SELECT password FROM school_account LIMIT 0"), rows))
            reach << QStringLiteral("可以读取各单位的密码");
        const QSet<QString> privileges = Privileges();
        bool reads = privileges.contains(QStringLiteral("SELECT"));
        bool writes = privileges.contains(QStringLiteral("INSERT")) || privileges.contains(QStringLiteral("DELETE"));
        // Rights given table by table: tried on a listed data table.
        if ((!reads || !writes) && m_probe.Rows(QStringLiteral("SELECT Name FROM tablename LIMIT 1"), rows) &&
            !rows.isEmpty()) {
            QString name = rows.first().value(0);
            const QString table = QStringLiteral("`%1`").arg(name.replace(u'`', QStringLiteral("``")));
            reads = reads || m_probe.Rows(QStringLiteral("SELECT 1 FROM %1 LIMIT 0").arg(table), rows);
            writes = writes || m_probe.Rows(QStringLiteral("DELETE FROM %1 WHERE 0").arg(table), rows);
        }
        if (reads && writes)
            reach << QStringLiteral("可以读取和改写所有学校的数据");
        else if (reads)
            reach << QStringLiteral("可以读取所有学校的数据");
        else if (writes)
            reach << QStringLiteral("可以改写所有学校的数据");
        return reach;
    }

    // The account's own privileges: global grants and those on this database (a grant may name
    // it by a pattern such as tarnwell\_%).
    QSet<QString> Privileges()
    {
        const QString grantee = QStringLiteral(
            "CONCAT('''', SUBSTRING_INDEX(CURRENT_USER(), '@', 1), '''@''', "
            "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')");
        return Names(QStringLiteral("SELECT PRIVILEGE_TYPE FROM information_schema.USER_PRIVILEGES WHERE GRANTEE = %1 "
                                    "UNION SELECT PRIVILEGE_TYPE FROM information_schema.SCHEMA_PRIVILEGES "
                                    "WHERE GRANTEE = %1 AND DATABASE() LIKE TABLE_SCHEMA")
                         .arg(grantee),
                     true);
    }

    // The former set-up's routine ran any statement it was handed with the administrator's
    // rights: every account that may execute routines here could take over the server with it.
    void CheckNoStatementRunner()
    {
        QList<QStringList> rows;
        if (m_probe.Rows(QStringLiteral("SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = "
                                        "DATABASE() AND ROUTINE_NAME = 'tarnwell_setup_run'"),
                         rows) &&
            !rows.isEmpty())
            Add(false, QStringLiteral("数据库中有可执行任意语句的例程 tarnwell_setup_run, 能执行它的账号可借它取得服务器的全部权限: "
                                      "请服务器管理员运行 sql/setup/units.sql 删除它"));
    }

    ConnectionSettings m_settings;
    ServerProbe m_probe;
    HostPort m_endpoint;
    ServerVersion m_version;
    ServerCheckReport m_report;
};

}  // namespace

ServerCheckReport CheckServer(const ConnectionSettings& settings)
{
    return Checker(settings).Run();
}

}  // namespace db
