#include "db/ConnectionSettings.h"

#include <QDir>
#include <QFile>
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

QString SystemConfigPath()
{
    return QStringLiteral("/etc/tarnwell/tarnwell.conf");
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

ConfigSource LoadConnectionSettings(const QStringList& arguments, ConnectionSettings& out,
                                    const QString& systemPath)
{
    ConfigSource source;
    source.systemPath = systemPath;
    if (!systemPath.isEmpty() && QFileInfo(systemPath).isFile()) {
        source.systemFound = true;
        ReadIni(systemPath, out);
    }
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

void ApplyServerEntry(const ServerEntry& entry, ConnectionSettings& settings)
{
    const QList<HostPort> hosts = ParseHosts(entry.hosts);
    if (hosts.size() > 1) {
        ApplyHosts(settings, entry.hosts);
    } else {
        ApplyHost(settings, hosts.isEmpty() ? entry.hosts.trimmed() : hosts.first().host);
        settings.port = hosts.isEmpty() || hosts.first().port == 0 ? entry.port : hosts.first().port;
    }
    settings.database = entry.database;
    settings.user = entry.user;
    if (!entry.password.isEmpty())
        settings.password = entry.password;
}

bool SaveServerEntry(const QString& path, const ServerEntry& entry, QString* error)
{
    const QFileInfo info(path);
    QDir dir = info.absoluteDir();
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral("."))) {
            *error = QStringLiteral("无法创建文件夹 %1").arg(dir.path());
            return false;
        }
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The file holds a password: it is made private before anything is written into it, and
    // kept so (QSettings writes through a new file that takes over the old one's mode).
    constexpr QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite)) {
            *error = QStringLiteral("无法写入 %1: %2").arg(path, file.errorString());
            return false;
        }
        file.setPermissions(kPrivate);
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("database"));
    const QList<HostPort> hosts = ParseHosts(entry.hosts);
    if (hosts.size() > 1) {
        QStringList list;
        for (const HostPort& hp : hosts)
            list << (hp.port ? QStringLiteral("%1:%2").arg(hp.host).arg(hp.port) : hp.host);
        ini.setValue(QStringLiteral("hosts"), list);
        ini.remove(QStringLiteral("host"));
        ini.remove(QStringLiteral("port"));
    } else {
        ConnectionSettings one;
        ApplyServerEntry(entry, one);
        ini.remove(QStringLiteral("hosts"));
        ini.setValue(QStringLiteral("host"), one.host);
        ini.setValue(QStringLiteral("port"), QString::number(one.port));
    }
    ini.setValue(QStringLiteral("name"), entry.database);
    ini.setValue(QStringLiteral("user"), entry.user);
    if (!entry.password.isEmpty())
        ini.setValue(QStringLiteral("password"), entry.password);
    ini.endGroup();
    ini.sync();
    QFile::setPermissions(path, kPrivate);
    if (ini.status() != QSettings::NoError) {
        *error = QStringLiteral("无法写入 %1").arg(path);
        return false;
    }
    return true;
}

}  // namespace db
