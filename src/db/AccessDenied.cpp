/*
 * Turns the server's access-denied errors into messages that name the missing right and the
 * blocked action. IsAccessDenied picks the error numbers handled. AccessDeniedText matches the
 * server's message with one pattern per kind, reduces quoted names with BareName, and builds the
 * text with Deed and Text. A message that does not match falls back to a generic
 * administrative-right text; any other error number gives an empty string.
 */
#include "db/AccessDenied.h"

#include <mysqld_error.h>

#include <QRegularExpression>

#include "db/Schema.h"

namespace db {

namespace {

// The last part of a quoted name as the server writes it: 'name', `db`.`name` or 'db.name'.
QString BareName(QString quoted)
{
    // For example, "`db`.`scores`" loses its outer quotes to become db`.`scores, and the part
    // after the last "`.`" is scores. "'db.name'" comes back as db.name.
    quoted = quoted.trimmed();
    if (quoted.size() >= 2 && (quoted.front() == u'\'' || quoted.front() == u'`'))
        quoted = quoted.mid(1, quoted.size() - 2);
    const qsizetype split = quoted.lastIndexOf(QStringLiteral("`.`"));
    if (split >= 0)
        return quoted.mid(split + 3);
    return quoted;
}

// What the statement would have done to `table`, for the first command the server names.
QString Deed(const QString& command, const QString& table)
{
    static const struct {
        QLatin1String command;
        QStringView deed;
    } deeds[] = {
        {QLatin1String("SELECT"), u"读取表 %1"},
        {QLatin1String("INSERT"), u"向表 %1 写入数据"},
        {QLatin1String("UPDATE"), u"修改表 %1 的数据"},
        {QLatin1String("DELETE"), u"删除表 %1 的数据"},
        {QLatin1String("CREATE"), u"创建表 %1"},
        {QLatin1String("DROP"), u"删除或清空表 %1"},
        {QLatin1String("ALTER"), u"修改表 %1 的结构或名称"},
        {QLatin1String("GRANT"), u"为表 %1 授权"},
    };
    // Only the first comma-separated command counts, so "INSERT, UPDATE" reads as INSERT. An
    // unlisted command such as INDEX gets the generic form, with the command named.
    const QString first = command.section(u',', 0, 0).trimmed().toUpper();
    for (const auto& d : deeds)
        if (first == d.command)
            return d.deed.toString().arg(table);
    return QStringLiteral("对表 %1 执行 %2").arg(table, first);
}

QString Text(const QString& right, const QString& deed)
{
    return QStringLiteral(
               "此电脑的数据库账号没有%1: 不能%2.\n请在有此权限的电脑上操作, 或请管理员检查此电脑的数据库账号"
               "(配置文件 [database] 段的 user).")
        .arg(right, deed);
}

}  // namespace

bool IsAccessDenied(unsigned errorNumber)
{
    switch (errorNumber) {
    case ER_DBACCESS_DENIED_ERROR:
    case ER_TABLEACCESS_DENIED_ERROR:
    case ER_COLUMNACCESS_DENIED_ERROR:
    case ER_SPECIFIC_ACCESS_DENIED_ERROR:
    case ER_PROCACCESS_DENIED_ERROR:
        return true;
    default:
        return false;
    }
}

QString AccessDeniedText(unsigned errorNumber, const QString& serverText)
{
    if (!IsAccessDenied(errorNumber))
        return QString();
    // The patterns are static, so each is compiled once. They expect the server's English wording;
    // any other text falls through to the generic message at the end.
    static const QRegularExpression table(QStringLiteral("^(.+?) command denied to user .+ for table (.+)$"));
    static const QRegularExpression column(
        QStringLiteral("^(.+?) command denied to user .+ for column (.+) in table (.+)$"));
    static const QRegularExpression routine(QStringLiteral("for routine (.+)$"));
    static const QRegularExpression database(QStringLiteral("to database (.+)$"));
    switch (errorNumber) {
    case ER_COLUMNACCESS_DENIED_ERROR:
        if (const auto m = column.match(serverText); m.hasMatch()) {
            const QString name = BareName(m.captured(2));
            // A denied column named password, in any letter case, gets its own wording for the
            // missing right.
            const QString right = name.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0
                                      ? QStringLiteral("读取密码的权限")
                                      : QStringLiteral("读取此列的权限");
            return Text(right, QStringLiteral("读取表 %1 的 %2 列").arg(BareName(m.captured(3)), name));
        }
        break;
    case ER_TABLEACCESS_DENIED_ERROR:
        if (const auto m = table.match(serverText); m.hasMatch()) {
            const QString name = BareName(m.captured(2));
            // Only the first command decides the right. SELECT needs read access, and INSERT or
            // DELETE on a data table needs reporting access. Every other case, including UPDATE on
            // a data table, needs the administrative right.
            const QString command = m.captured(1).section(u',', 0, 0).trimmed().toUpper();
            // Rows of a data table are what a school reports; everything else that writes or
            // changes tables is the administrators' work.
            const bool dataTable = name.startsWith(kTablePrefix) && !name.endsWith(kTypeTableSuffix);
            QString right = QStringLiteral("管理权限");
            if (command == QLatin1String("SELECT"))
                right = QStringLiteral("读取此表的权限");
            else if (dataTable && (command == QLatin1String("INSERT") || command == QLatin1String("DELETE")))
                right = QStringLiteral("上报此表数据的权限");
            return Text(right, Deed(m.captured(1), name));
        }
        break;
    case ER_PROCACCESS_DENIED_ERROR:
        if (const auto m = routine.match(serverText); m.hasMatch()) {
            // A routine name can come as db.name inside one quoted string, so only the text after
            // the last dot is shown.
            const QString name = BareName(m.captured(1)).section(u'.', -1);
            return Text(QStringLiteral("登录检查的权限"), QStringLiteral("执行 %1").arg(name));
        }
        break;
    case ER_DBACCESS_DENIED_ERROR:
        if (const auto m = database.match(serverText); m.hasMatch())
            return Text(QStringLiteral("使用此数据库的权限"),
                        QStringLiteral("使用数据库 %1").arg(BareName(m.captured(1))));
        break;
    default:
        break;
    }
    return Text(QStringLiteral("管理权限"), QStringLiteral("执行此操作"));
}

}  // namespace db
