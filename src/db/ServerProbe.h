#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "db/ConnectionSettings.h"

struct st_mysql;

namespace db {

// Why a trial connection failed, as far as the client library and the server tell.
enum class ProbeFailure {
    None,
    NotConfigured,    // no host, user or password to try with
    Unreachable,      // nothing answers at host:port (or the host name is unknown)
    AccessDenied,     // user or password refused
    UnknownUser,      // no such account that may log in with a password from here (1698)
    DatabaseDenied,   // the account may not use that database, or it does not exist (1044)
    UnknownDatabase,  // the server has no database of that name
    DatabaseCharset,  // the database's default charset is not the desk's (error: the charset)
    AuthPlugin,       // the client cannot speak the account's authentication method
    NoCharset,        // the server refuses the session's character set
    Other,
};

struct ProbeResult {
    ProbeFailure failure = ProbeFailure::None;
    HostPort endpoint;   // the server answered (or the last one tried)
    QString error;       // the client library's or server's own text
    bool Ok() const { return failure == ProbeFailure::None; }
};

// Says that the database's default charset is `charset`, not the desk's.
QString DatabaseCharsetText(const ConnectionSettings& settings, const QString& charset);

// One plain message that names what went wrong with a trial connection (empty when it worked).
QString ProbeFailureText(const ConnectionSettings& settings, const ProbeResult& result);

// A trial connection for the people who set a desk up: it tries each configured server once,
// never asks to retry, and tells apart the failures a person can mend. Queries run in utf8mb4
// so names come back the same from any server; the desk's own charset is tried on the side.
// Owned by one thread; closes on destruction.
class ServerProbe {
public:
    explicit ServerProbe(const ConnectionSettings& settings);
    ~ServerProbe();
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;

    // Connects without choosing a database, so that a missing database is told apart from a
    // server that refuses the account.
    ProbeResult ConnectServer();
    // After ConnectServer: makes the configured database the default one.
    ProbeResult UseDatabase();
    // After ConnectServer: whether the server takes the desk's charset for a session.
    ProbeResult TryCharset();
    // Connects, charset and database included, and checks that the database's default charset
    // is the desk's: what a desk's session will meet.
    ProbeResult Connect();

    // The rows of `sql` (values as text, NULL as ""); false with `error` set on failure.
    bool Rows(const QString& sql, QList<QStringList>& rows, QString* error = nullptr);
    // The server's number for the last statement's failure (0 after a success).
    unsigned ErrorNumber() const;
    QString ServerVersion() const;
    // Escapes a value for use between single quotes.
    QString Quote(const QString& value) const;

private:
    ProbeResult Fail(ProbeFailure kind, const HostPort& endpoint);

    ConnectionSettings m_settings;
    st_mysql* m_mysql = nullptr;
    HostPort m_endpoint;
};

// Whether the client library can load the authentication plugin MySQL 8 uses by default.
bool ClientHasCachingSha2();

}  // namespace db
