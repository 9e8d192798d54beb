#include "db/ConnectionSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace db {

ConnectionSettings& Settings()
{
    static ConnectionSettings settings;
    return settings;
}

QString DefaultConfigPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(dir).filePath(QStringLiteral("tarnwell/tarnwell.conf"));
}

QList<HostPort> ConnectionSettings::Endpoints() const
{
    if (!hosts.isEmpty())
        return hosts;
    return {HostPort{host, port}};
}

QList<HostPort> ParseHosts(const QString& text)
{
    QList<HostPort> out;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        HostPort hp;
        const qsizetype colon = entry.lastIndexOf(u':');
        if (colon < 0) {
            hp.host = entry;
        } else {
            bool ok = false;
            const uint port = entry.mid(colon + 1).toUInt(&ok);
            if (!ok || port > 65535 || colon == 0)
                continue;
            hp.host = entry.left(colon);
            hp.port = port;
        }
        out << hp;
    }
    return out;
}

namespace {

void ApplyHosts(ConnectionSettings& out, const QString& text)
{
    const QList<HostPort> hosts = ParseHosts(text);
    if (hosts.isEmpty())
        return;
    out.hosts = hosts;
    // The first node stands for the cluster wherever one host is shown.
    out.host = hosts.first().host;
    out.port = hosts.first().port;
    out.hostConfigured = true;
}

void ApplyHost(ConnectionSettings& out, const QString& host)
{
    if (host.isEmpty())
        return;
    out.host = host;
    out.hosts.clear();
    out.hostConfigured = true;
}

void ApplyPort(ConnectionSettings& out, const QString& text)
{
    bool ok = false;
    uint port = text.trimmed().toUInt(&ok);
    if (ok && port <= 65535)
        out.port = port;
}

void ReadIni(const QString& path, ConnectionSettings& out)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("database"));
    ApplyHost(out, ini.value(QStringLiteral("host")).toString());
    if (ini.contains(QStringLiteral("port")))
        ApplyPort(out, ini.value(QStringLiteral("port")).toString());
    // QSettings reads a list with commas as several values.
    const QVariant hosts = ini.value(QStringLiteral("hosts"));
    if (hosts.isValid())
        ApplyHosts(out, hosts.toStringList().join(u','));
    if (ini.contains(QStringLiteral("name")))
        out.database = ini.value(QStringLiteral("name")).toString();
    if (ini.contains(QStringLiteral("user")))
        out.user = ini.value(QStringLiteral("user")).toString();
    if (ini.contains(QStringLiteral("password")))
        out.password = ini.value(QStringLiteral("password")).toString();
    if (ini.contains(QStringLiteral("read_timeout"))) {
        bool ok = false;
        const uint seconds = ini.value(QStringLiteral("read_timeout")).toString().trimmed().toUInt(&ok);
        if (ok)
            out.readTimeoutSeconds = seconds;
    }
    if (ini.contains(QStringLiteral("charset")))
        out.charset = ini.value(QStringLiteral("charset")).toString();
    ini.endGroup();
    ini.beginGroup(QStringLiteral("login"));
    if (ini.contains(QStringLiteral("county_password_sha256")))
        out.countyPasswordSha256 =
            ini.value(QStringLiteral("county_password_sha256")).toString().trimmed().toLower();
    ini.endGroup();
}

}  // namespace

ConfigSource LoadConnectionSettings(const QStringList& arguments, ConnectionSettings& out)
{
    ConfigSource source;
    int at = arguments.indexOf(QStringLiteral("--config"));
    if (at >= 0 && at + 1 < arguments.size())
        source.iniPath = arguments.at(at + 1);
    else if (!qEnvironmentVariableIsEmpty("TARNWELL_CONFIG"))
        source.iniPath = qEnvironmentVariable("TARNWELL_CONFIG");
    else
        source.iniPath = DefaultConfigPath();

    if (QFileInfo(source.iniPath).isFile()) {
        source.iniFound = true;
        ReadIni(source.iniPath, out);
    }

    ApplyHost(out, qEnvironmentVariable("TARNWELL_DB_HOST"));
    ApplyHosts(out, qEnvironmentVariable("TARNWELL_DB_HOSTS"));
    if (qEnvironmentVariableIsSet("TARNWELL_DB_PORT"))
        ApplyPort(out, qEnvironmentVariable("TARNWELL_DB_PORT"));
    if (qEnvironmentVariableIsSet("TARNWELL_DB_NAME"))
        out.database = qEnvironmentVariable("TARNWELL_DB_NAME");
    if (qEnvironmentVariableIsSet("TARNWELL_DB_USER"))
        out.user = qEnvironmentVariable("TARNWELL_DB_USER");
    if (qEnvironmentVariableIsSet("TARNWELL_DB_PASSWORD"))
        out.password = qEnvironmentVariable("TARNWELL_DB_PASSWORD");
    if (!qEnvironmentVariableIsEmpty("TARNWELL_DB_CHARSET"))
        out.charset = qEnvironmentVariable("TARNWELL_DB_CHARSET");
    if (out.charset.trimmed().isEmpty())
        out.charset = QStringLiteral("gbk");
    return source;
}

}  // namespace db
