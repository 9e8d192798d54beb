#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <cstdint>

namespace db {

// One server a session may connect to.
struct HostPort {
    QString host;
    uint32_t port = 0;  // 0: the client library's default port
    bool operator==(const HostPort&) const = default;
};

// The process-wide connection parameters. Filled from configuration before the first session;
// the login dialog then sets the host (unless one was configured) and the second integer.
struct ConnectionSettings {
    QString host;
    uint32_t port = 0;          // 0: the client library's default port
    int32_t secondInteger = 0;  // kept for the login dialog; no session uses it
    QString database;
    QString user;
    QString password;           // while empty, no session can be opened
    QString charset = QStringLiteral("gbk");
    // A statement whose answer does not come within this time fails as a lost connection
    // instead of waiting on a dead peer for the system's TCP time-out. Above the server's
    // lock wait (50 s) so that a waiting statement gets the server's own message first.
    unsigned readTimeoutSeconds = 120;
    bool hostConfigured = false;          // a configured host wins over the login dialog's
    QString countyPasswordSha256;         // [login] county_password_sha256, lower-case hex
    // The nodes of a cluster ([database] hosts=h1:p1,h2:p2,…), tried in this order; when
    // empty, host and port alone.
    QList<HostPort> hosts;

    // The servers a session tries, in order.
    QList<HostPort> Endpoints() const;
};

// Reads "h1:p1,h2:p2,…" (a port may be left out: 0). Entries that cannot be read are skipped.
QList<HostPort> ParseHosts(const QString& text);

ConnectionSettings& Settings();

// Where the configuration came from, for messages and the README's promises.
struct ConfigSource {
    QString iniPath;   // empty when no file was read
    bool iniFound = false;
    QString systemPath{};      // the system-wide file read beneath it
    bool systemFound = false;
    // Values that could not be read as written, each with its file, line and key; such a
    // value is not used.
    QStringList errors{};
};

// /etc/tarnwell/tarnwell.conf: what the package installs for every user of a desk.
QString SystemConfigPath();

// Fills `out` from, later winning: the system-wide file `systemPath`; the INI file given by
// `--config FILE` in `arguments`, else $TARNWELL_CONFIG, else tarnwell.conf in the user's
// config folder; then the environment variables TARNWELL_DB_HOST, _HOSTS, _PORT, _NAME, _USER,
// _PASSWORD and _CHARSET.
ConfigSource LoadConnectionSettings(const QStringList& arguments, ConnectionSettings& out,
                                    const QString& systemPath = SystemConfigPath());

// The default location of the INI file (…/tarnwell/tarnwell.conf in the user's config folder).
QString DefaultConfigPath();

// The [database] values a person set up a desk with: host (or several, comma-separated),
// port, database, user and password.
struct ServerEntry {
    QString hosts;
    uint32_t port = 0;
    QString database;
    QString user;
    QString password;  // empty: keep the one already stored
};

// Writes `entry` into the INI file at `path`, keeping its other keys, readable by its owner
// only (0600, its folder 0700 when made here). False with `error` set when it cannot.
bool SaveServerEntry(const QString& path, const ServerEntry& entry, QString* error);
// Puts `entry` into `settings` as a load from the file would.
void ApplyServerEntry(const ServerEntry& entry, ConnectionSettings& settings);

}  // namespace db
