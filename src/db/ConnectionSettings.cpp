/*
 * Builds the process-wide connection parameters from layered sources, each later one overriding
 * only what it sets: the system INI file, then the user's INI file, then environment variables,
 * with gbk as the charset when none is left. The INI files go through a reader of their own rather
 * than QSettings; it names each unreadable value with its line and leaves it out. ApplyHost,
 * ApplyHosts and ApplyPort are the path every source uses, so a single host clears a cluster list.
 * SaveServerEntry writes a desk's server choice back in a form the same reader takes.
 */
#include "db/ConnectionSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
        // The last colon splits host from port, so "db1:3307" gives db1 and 3307, and an entry
        // with no colon keeps port 0.
        const qsizetype colon = entry.lastIndexOf(u':');
        if (colon < 0) {
            hp.host = entry;
        } else {
            bool ok = false;
            const uint port = entry.mid(colon + 1).toUInt(&ok);
            // These entries are skipped rather than read as a host: "db1:x", "db1:70000" and
            // ":3306".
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
    // Nothing readable, including empty text from an unset variable, leaves the earlier source's
    // values as they were.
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
    // A single host replaces a cluster list given earlier, since Endpoints prefers the list
    // whenever it is non-empty.
    out.hosts.clear();
    out.hostConfigured = true;
}

void ApplyPort(ConnectionSettings& out, const QString& text)
{
    bool ok = false;
    uint port = text.trimmed().toUInt(&ok);
    // Text that is not a number up to 65535 is ignored; "0" is taken and means the library's
    // default.
    if (ok && port <= 65535)
        out.port = port;
}

// One value as the settings file holds it: the text after "=", spaces around it dropped. A
// value in double quotes is read with \\ for a backslash and \" for a quote inside; outside
// quotes the same two escapes are read (as Qt writes them), commas and semicolons are taken
// as they stand, and a lone backslash or quote is refused: it cannot be told what was meant.
// False with `why` set when the value cannot be read as written.
bool ReadIniValue(const QString& raw, QString* value, QString* why)
{
    const QString text = raw.trimmed();
    const bool quoted = text.startsWith(u'"');
    QString out;
    qsizetype i = quoted ? 1 : 0;
    bool closed = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
            if (next == u'\\' || next == u'"') {
                out += next;
                ++i;
                continue;
            }
            if (next == u'x') {
                // Qt writes characters it does not spell out as \x and hex digits.
                qsizetype j = i + 2;
                uint code = 0;
                // At most four hex digits are read (j stops before i+6), so "\x20ac" yields one
                // character with code 0x20AC, and any digit after those four stays as written.
                while (j < text.size() && j < i + 6 && QStringLiteral("0123456789abcdefABCDEF").contains(text.at(j)))
                    code = code * 16 + static_cast<uint>(QString(text.at(j++)).toUInt(nullptr, 16));
                // A \x with no hex digit after it falls through to the refusal below.
                if (j > i + 2) {
                    out += QChar(static_cast<char16_t>(code));
                    i = j - 1;
                    continue;
                }
            }
            *why = QStringLiteral("反斜杠 \\ 须写作 \\\\");
            return false;
        }
        if (c == u'"') {
            if (!quoted) {
                *why = QStringLiteral("值中的双引号须写作 \\\"");
                return false;
            }
            closed = true;
            // Steps past the closing quote so the check below sees only the text that follows it.
            ++i;
            break;
        }
        out += c;
    }
    if (quoted && !closed) {
        *why = QStringLiteral("缺少结尾的双引号");
        return false;
    }
    // For example `"abc" ;note` is refused, while `"abc"  ` gives abc.
    if (quoted && !text.mid(i).trimmed().isEmpty()) {
        *why = QStringLiteral("结尾的双引号之后还有文字");
        return false;
    }
    *value = out;
    return true;
}

// The keys of the sections the program reads, each value read as written. A value that cannot
// be is named with its line in `errors` and left out, so the setting keeps what an earlier
// source gave it (never an empty or half-read value).
QHash<QString, QString> ReadIniFile(const QString& path, QStringList& errors)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errors << QStringLiteral("%1: 无法读取: %2").arg(path, file.errorString());
        return values;
    }
    QString section;
    int number = 0;
    // Line numbers count every line from 1, blank and comment lines too; a trailing \r on each
    // line goes with trimmed().
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& bytes : lines) {
        ++number;
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // A line with no '=', or one that starts with '=', is skipped silently and not reported.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value, why;
        if (!ReadIniValue(line.mid(eq + 1), &value, &why)) {
            errors << QStringLiteral("%1 第 %2 行, [%3] %4: %5; 此值未采用 (写法见文件开头的说明)")
                          .arg(path).arg(number).arg(section, key, why);
            continue;
        }
        // Keys become "section/key": a key before any section header is stored as "/key", and a
        // repeated key keeps its last value.
        values.insert(section + u'/' + key, value);
    }
    return values;
}

void ReadIni(const QString& path, ConnectionSettings& out, QStringList& errors)
{
    const QHash<QString, QString> ini = ReadIniFile(path, errors);
    auto has = [&ini](const char* key) { return ini.contains(QString::fromLatin1(key)); };
    auto value = [&ini](const char* key) { return ini.value(QString::fromLatin1(key)); };
    // An absent host reads as empty, which ApplyHost ignores, so no has() check is needed here.
    ApplyHost(out, value("database/host"));
    if (has("database/port"))
        ApplyPort(out, value("database/port"));
    // hosts is applied after host and port, so within one file a cluster list wins and sets port
    // from its first node.
    if (has("database/hosts"))
        ApplyHosts(out, value("database/hosts"));
    if (has("database/name"))
        out.database = value("database/name");
    if (has("database/user"))
        out.user = value("database/user");
    if (has("database/password"))
        out.password = value("database/password");
    if (has("database/read_timeout")) {
        bool ok = false;
        const uint seconds = value("database/read_timeout").trimmed().toUInt(&ok);
        if (ok)
            out.readTimeoutSeconds = seconds;
    }
    if (has("database/charset"))
        out.charset = value("database/charset");
    if (has("login/county_password_sha256"))
        out.countyPasswordSha256 = value("login/county_password_sha256").trimmed().toLower();
}

}  // namespace

ConfigSource LoadConnectionSettings(const QStringList& arguments, ConnectionSettings& out,
                                    const QString& systemPath)
{
    ConfigSource source;
    source.systemPath = systemPath;
    if (!systemPath.isEmpty() && QFileInfo(systemPath).isFile()) {
        source.systemFound = true;
        ReadIni(systemPath, out, source.errors);
    }
    // Only the first --config counts, and one with nothing after it falls through to the
    // environment variable.
    int at = arguments.indexOf(QStringLiteral("--config"));
    if (at >= 0 && at + 1 < arguments.size())
        source.iniPath = arguments.at(at + 1);
    else if (!qEnvironmentVariableIsEmpty("TARNWELL_CONFIG"))
        source.iniPath = qEnvironmentVariable("TARNWELL_CONFIG");
    else
        source.iniPath = DefaultConfigPath();

    if (QFileInfo(source.iniPath).isFile()) {
        source.iniFound = true;
        ReadIni(source.iniPath, out, source.errors);
    }

    ApplyHost(out, qEnvironmentVariable("TARNWELL_DB_HOST"));
    // TARNWELL_DB_HOSTS is applied after _HOST, so a readable node list wins when both are set.
    ApplyHosts(out, qEnvironmentVariable("TARNWELL_DB_HOSTS"));
    // With a cluster list set, this changes only `port`, which Endpoints ignores while the list is
    // non-empty.
    if (qEnvironmentVariableIsSet("TARNWELL_DB_PORT"))
        ApplyPort(out, qEnvironmentVariable("TARNWELL_DB_PORT"));
    if (qEnvironmentVariableIsSet("TARNWELL_DB_NAME"))
        out.database = qEnvironmentVariable("TARNWELL_DB_NAME");
    if (qEnvironmentVariableIsSet("TARNWELL_DB_USER"))
        out.user = qEnvironmentVariable("TARNWELL_DB_USER");
    if (qEnvironmentVariableIsSet("TARNWELL_DB_PASSWORD"))
        out.password = qEnvironmentVariable("TARNWELL_DB_PASSWORD");
    // Unlike the other variables, an empty charset variable is not taken; an empty charset left by
    // a file is replaced just below.
    if (!qEnvironmentVariableIsEmpty("TARNWELL_DB_CHARSET"))
        out.charset = qEnvironmentVariable("TARNWELL_DB_CHARSET");
    if (out.charset.trimmed().isEmpty())
        out.charset = QStringLiteral("gbk");
    return source;
}

void ApplyServerEntry(const ServerEntry& entry, ConnectionSettings& settings)
{
    const QList<HostPort> hosts = ParseHosts(entry.hosts);
    // Two or more readable nodes are stored as a cluster; one node, or text ParseHosts cannot
    // read, is stored as a single host.
    if (hosts.size() > 1) {
        ApplyHosts(settings, entry.hosts);
    } else {
        // Text ParseHosts skips, such as ":3306", is taken as the host as written; empty text
        // keeps the current host.
        ApplyHost(settings, hosts.isEmpty() ? entry.hosts.trimmed() : hosts.first().host);
        // A port in the text wins over the entry's field: hosts "db1:3307" with port 3306 gives
        // 3307, while hosts "db1" gives 3306.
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
        // ReadWrite creates a missing file without truncating one that exists, so the file's other
        // keys survive.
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
        // Written as a list, so the file holds the nodes comma-separated for ParseHosts to split
        // back.
        ini.setValue(QStringLiteral("hosts"), list);
        ini.remove(QStringLiteral("host"));
        ini.remove(QStringLiteral("port"));
    } else {
        ConnectionSettings one;
        // Resolves host and port exactly as loading this entry would, so the file and the running
        // settings agree.
        ApplyServerEntry(entry, one);
        // A leftover hosts key would be applied after host by ReadIni and win, so it is removed.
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
    // The write is judged by QSettings' status after sync, not by the permission calls, whose
    // results are ignored.
    if (ini.status() != QSettings::NoError) {
        *error = QStringLiteral("无法写入 %1").arg(path);
        return false;
    }
    return true;
}

}  // namespace db
