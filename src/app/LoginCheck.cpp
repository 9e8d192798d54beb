#include "app/LoginCheck.h"

#include <QCryptographicHash>

#include "db/Session.h"
#include "db/SqlText.h"

namespace app {

namespace {

db::ConfigSource& StoredSource()
{
    static db::ConfigSource source;
    return source;
}

QString FileText(const db::ConfigSource& source)
{
    const QString path = source.iniPath.isEmpty() ? db::DefaultConfigPath() : source.iniPath;
    return source.iniFound ? QStringLiteral("配置文件 %1").arg(path)
                           : QStringLiteral("配置文件 %1 (此文件不存在)").arg(path);
}

}  // namespace

void SetConfigSource(const db::ConfigSource& source)
{
    StoredSource() = source;
}

db::ConfigSource ConfigSourceInUse()
{
    return StoredSource();
}

QString MissingSettingText(int role, const db::ConnectionSettings& settings, const db::ConfigSource& source)
{
    struct Need {
        bool missing;
        QString what, section, key, variable;
    } const needs[] = {
        {settings.password.isEmpty(), QStringLiteral("数据库密码"), QStringLiteral("database"),
         QStringLiteral("password"), QStringLiteral("TARNWELL_DB_PASSWORD")},
        {settings.database.isEmpty(), QStringLiteral("数据库名"), QStringLiteral("database"),
         QStringLiteral("name"), QStringLiteral("TARNWELL_DB_NAME")},
        {role == RoleCounty && settings.countyPasswordSha256.trimmed().isEmpty(),
         QStringLiteral("县级管理用户的密码"), QStringLiteral("login"),
         QStringLiteral("county_password_sha256"), QString()},
    };
    for (const Need& need : needs) {
        if (!need.missing)
            continue;
        QString text = QStringLiteral("没有配置%1: 请在%2 的 [%3] 段填写 %4")
                           .arg(need.what, FileText(source), need.section, need.key);
        if (!need.variable.isEmpty())
            text += QStringLiteral(", 或设置环境变量 %1").arg(need.variable);
        else
            text += QStringLiteral(" (用 tarnwell --hash-password 生成)");
        return text + QStringLiteral(".");
    }
    return QString();
}

QString UnreachableText(const db::ConnectionSettings& settings, const db::ConfigSource& source,
                        const QString& error)
{
    const QString port = settings.port == 0 ? QStringLiteral("3306") : QString::number(settings.port);
    return QStringLiteral("无法连接数据库服务器 %1:%2 (%3).\n请检查%4 的 [database] 段的 host 和 port "
                          "(或环境变量 TARNWELL_DB_HOST, TARNWELL_DB_PORT), 并确认数据库服务器已启动.")
        .arg(settings.host, port, error, FileText(source));
}

QString HashPassword(const QString& password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

LoginOutcome CheckLogin(int role, const QString& password, const db::ConnectionSettings& settings)
{
    LoginOutcome out;
    if (role < RoleCounty || role > RoleSchool)
        return out;
    // Without these the login could not go on, or the window would fail right after it.
    const QString missing = MissingSettingText(role, settings, ConfigSourceInUse());
    if (!missing.isEmpty()) {
        out.kind = LoginOutcome::NotConfigured;
        out.error = missing;
        return out;
    }
    if (role == RoleCounty) {
        const QString expected = settings.countyPasswordSha256.trimmed().toLower();
        out.kind = !expected.isEmpty() && HashPassword(password) == expected ? LoginOutcome::Accepted
                                                                             : LoginOutcome::WrongPassword;
        return out;
    }
    db::Session session(settings);
    if (!session.Open()) {
        out.kind = LoginOutcome::NoConnection;
        out.error = UnreachableText(settings, ConfigSourceInUse(), session.ErrorText());
        return out;
    }
    using db::SqlArg;
    db::Result r = role == RoleTownship
        ? session.Query(db::Format(session, QStringLiteral("SELECT account FROM tows_account where BINARY password='%s'"),
                                   {SqlArg::Value(password)}))
        : session.Query(db::Format(session,
                                   QStringLiteral("SELECT townsname,account FROM school_account where BINARY password='%s'"),
                                   {SqlArg::Value(password)}));
    if (!r.IsValid()) {
        out.kind = LoginOutcome::Failed;
        out.error = session.ErrorText();
        return out;
    }
    if (!r.Next()) {
        out.kind = LoginOutcome::WrongPassword;
        return out;
    }
    out.kind = LoginOutcome::Accepted;
    if (role == RoleTownship) {
        out.unit.town = r.Value(0);
    } else {
        out.unit.town = r.Value(0);
        out.unit.school = r.Value(1);
    }
    return out;
}

}  // namespace app
