/*
 * Wraps the MySQL C client for trial connections that report why they fail. ConnectServer opens
 * one handle, m_mysql, on the first configured endpoint that answers; UseDatabase, TryCharset,
 * Rows, ErrorNumber and Quote all work on that handle, so they only act after a successful
 * ConnectServer. Any classified failure goes through Fail, which keeps the library's message and
 * closes the handle, so later calls see no connection. ProbeFailureText turns a ProbeResult into a
 * message naming the endpoint, and the client library is initialised once per process.
 */
#include "db/ServerProbe.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <mutex>

namespace db {

namespace {

// Limits both connecting and each read, so a node that does not answer does not hold up trying the
// next one for long.
constexpr unsigned kProbeTimeoutSeconds = 5;
// Used only for display; the port passed to mysql_real_connect stays 0, which the client treats as
// its default.
constexpr uint32_t kDefaultPort = 3306;
// MYSQL_CLIENT_AUTHENTICATION_PLUGIN of mysql/client_plugin.h, which cannot be included on its
// own from the development package.
constexpr int kAuthenticationPlugin = 2;

void InitClientLibrary()
{
    static std::once_flag once;
    // call_once keeps the initialisation to a single run even when several threads probe at once.
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

QString Where(const HostPort& endpoint)
{
    return QStringLiteral("%1:%2").arg(endpoint.host).arg(endpoint.port == 0 ? kDefaultPort : endpoint.port);
}

ProbeFailure Classify(unsigned error)
{
    // Maps both client-side (CR_) and server (ER_) error numbers. An unlisted number gives Other,
    // which also stops ConnectServer from trying further endpoints.
    switch (error) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_UNKNOWN_HOST:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
        return ProbeFailure::Unreachable;
    case ER_ACCESS_DENIED_ERROR:
        return ProbeFailure::AccessDenied;
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
        return ProbeFailure::UnknownUser;
    case ER_DBACCESS_DENIED_ERROR:
        return ProbeFailure::DatabaseDenied;
    case ER_BAD_DB_ERROR:
        return ProbeFailure::UnknownDatabase;
    case CR_AUTH_PLUGIN_CANNOT_LOAD:
    case CR_AUTH_PLUGIN_ERR:
        return ProbeFailure::AuthPlugin;
    case CR_CANT_READ_CHARSET:
    case ER_UNKNOWN_CHARACTER_SET:
        return ProbeFailure::NoCharset;
    default:
        return ProbeFailure::Other;
    }
}

}  // namespace

QString DatabaseCharsetText(const ConnectionSettings& settings, const QString& charset)
{
    return QStringLiteral("数据库 %1 的默认字符集是 %2, 应为 %3: 程序新建的数据表随数据库的字符集")
        .arg(settings.database, charset, settings.charset);
}

QString ProbeFailureText(const ConnectionSettings& settings, const ProbeResult& result)
{
    const QString where = Where(result.endpoint);
    switch (result.failure) {
    case ProbeFailure::None:
        // A successful result has no message.
        return QString();
    case ProbeFailure::NotConfigured:
        return QStringLiteral("未设置数据库服务器、用户或密码.");
    case ProbeFailure::Unreachable:
        return QStringLiteral("无法连接服务器 %1: 主机不存在、服务器未启动或端口不对.\n%2").arg(where, result.error);
    case ProbeFailure::AccessDenied:
        return QStringLiteral("服务器 %1 拒绝了用户 %2: 用户名或密码错误.\n%3").arg(where, settings.user, result.error);
    case ProbeFailure::UnknownUser:
        return QStringLiteral("服务器 %1 上没有用户 %2, 或它不能从本机用密码登录: 请核对用户名.\n%3")
            .arg(where, settings.user, result.error);
    case ProbeFailure::DatabaseDenied:
        return QStringLiteral("用户 %1 无权使用服务器 %2 上的数据库 %3, 或没有这个数据库: 请核对数据库名.\n%4")
            .arg(settings.user, where, settings.database, result.error);
    // For this failure `error` carries the database's charset, not a message.
    case ProbeFailure::DatabaseCharset:
        return DatabaseCharsetText(settings, result.error);
    case ProbeFailure::UnknownDatabase:
        return QStringLiteral("服务器 %1 上没有数据库 %2.\n%3").arg(where, settings.database, result.error);
    case ProbeFailure::AuthPlugin:
        return QStringLiteral("本机的数据库客户端不支持该账号的认证方式.\n%1").arg(result.error);
    case ProbeFailure::NoCharset:
        return QStringLiteral("服务器 %1 不支持字符集 %2.\n%3").arg(where, settings.charset, result.error);
    case ProbeFailure::Other:
        // Other, and any case without its own text, gets the generic message below.
        break;
    }
    return QStringLiteral("连接服务器 %1 失败.\n%2").arg(where, result.error);
}

bool ClientHasCachingSha2()
{
    InitClientLibrary();
    // A handle of its own, separate from any probe, that never connects and is closed before
    // returning.
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql)
        return false;
    const bool found =
        mysql_client_find_plugin(mysql, "caching_sha2_password", kAuthenticationPlugin) != nullptr;
    mysql_close(mysql);
    return found;
}

ServerProbe::ServerProbe(const ConnectionSettings& settings) : m_settings(settings) {}

ServerProbe::~ServerProbe()
{
    // m_mysql is null after Fail, so only a live connection is closed here.
    if (m_mysql)
        mysql_close(m_mysql);
}

ProbeResult ServerProbe::Fail(ProbeFailure kind, const HostPort& endpoint)
{
    ProbeResult result;
    result.failure = kind;
    result.endpoint = endpoint;
    if (m_mysql) {
        // The message is copied before closing, because the text belongs to the handle. Without a
        // handle, `error` stays empty.
        result.error = QString::fromUtf8(mysql_error(m_mysql));
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
    return result;
}

ProbeResult ServerProbe::ConnectServer()
{
    const QList<HostPort> endpoints = m_settings.Endpoints();
    // Only the first endpoint's host is checked, and an empty password counts as not configured.
    if (endpoints.isEmpty() || endpoints.first().host.isEmpty() || m_settings.user.isEmpty()
        || m_settings.password.isEmpty())
        return Fail(ProbeFailure::NotConfigured, endpoints.isEmpty() ? HostPort() : endpoints.first());
    InitClientLibrary();
    ProbeResult last;
    for (const HostPort& endpoint : endpoints) {
        // Covers a repeated ConnectServer call on an open probe; after a failed endpoint, Fail has
        // already set the handle to null.
        if (m_mysql)
            mysql_close(m_mysql);
        m_mysql = mysql_init(nullptr);
        if (!m_mysql)
            return Fail(ProbeFailure::Other, endpoint);
        unsigned timeout = kProbeTimeoutSeconds;
        // Options must be set on the handle before connecting. The read timeout also bounds every
        // later query on this connection.
        mysql_options(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        mysql_options(m_mysql, MYSQL_OPT_READ_TIMEOUT, &timeout);
        mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const QByteArray host = endpoint.host.toUtf8();
        const QByteArray user = m_settings.user.toUtf8();
        const QByteArray password = m_settings.password.toUtf8();
        // No database is named, so the connection succeeds even when the configured database is
        // missing.
        if (mysql_real_connect(m_mysql, host.constData(), user.constData(), password.constData(), nullptr,
                               endpoint.port, nullptr, 0)) {
            m_endpoint = endpoint;
            ProbeResult ok;
            ok.endpoint = endpoint;
            return ok;
        }
        // For example, with two endpoints where the first does not answer, the second is tried; if
        // the second refuses the password, that result returns at once.
        last = Fail(Classify(mysql_errno(m_mysql)), endpoint);
        // Only a node that does not answer sends the trial on to the next one.
        if (last.failure != ProbeFailure::Unreachable)
            return last;
    }
    // Reached only when every endpoint was unreachable: the result names the last one tried.
    return last;
}

ProbeResult ServerProbe::UseDatabase()
{
    ProbeResult result;
    result.endpoint = m_endpoint;
    // Without a connection this fails as NotConfigured. With a connection but no database name, it
    // succeeds without choosing a database.
    if (!m_mysql || m_settings.database.isEmpty())
        return m_mysql ? result : Fail(ProbeFailure::NotConfigured, m_endpoint);
    if (mysql_select_db(m_mysql, m_settings.database.toUtf8().constData()) != 0)
        return Fail(Classify(mysql_errno(m_mysql)), m_endpoint);
    return result;
}

ProbeResult ServerProbe::TryCharset()
{
    ProbeResult result;
    result.endpoint = m_endpoint;
    // Without a connection this fails as Other.
    if (!m_mysql)
        return Fail(ProbeFailure::Other, m_endpoint);
    if (mysql_set_character_set(m_mysql, m_settings.charset.toUtf8().constData()) != 0) {
        // Built by hand rather than through Fail, so the connection stays open for the queries
        // that follow.
        result.failure = ProbeFailure::NoCharset;
        result.error = QString::fromUtf8(mysql_error(m_mysql));
        return result;
    }
    // Back to the probe's own charset for the queries that follow.
    mysql_set_character_set(m_mysql, "utf8mb4");
    return result;
}

ProbeResult ServerProbe::Connect()
{
    // Each step runs only when the one before succeeded, so the first failure is the one returned.
    ProbeResult result = ConnectServer();
    if (result.Ok())
        result = TryCharset();
    if (result.Ok())
        result = UseDatabase();
    if (!result.Ok())
        return result;
    QList<QStringList> rows;
    // If the query fails, the charset is empty and is reported as a mismatch.
    Rows(QStringLiteral("SELECT @@character_set_database"), rows);
    const QString charset = rows.isEmpty() ? QString() : rows.first().value(0);
    if (charset.compare(m_settings.charset, Qt::CaseInsensitive) != 0) {
        result.failure = ProbeFailure::DatabaseCharset;
        result.error = charset;
    }
    return result;
}

bool ServerProbe::Rows(const QString& sql, QList<QStringList>& rows, QString* error)
{
    // Cleared first, so a failure always leaves `rows` empty.
    rows.clear();
    const QByteArray bytes = sql.toUtf8();
    // The explicit length lets the statement carry any bytes, including zero bytes.
    if (!m_mysql || mysql_real_query(m_mysql, bytes.constData(), static_cast<unsigned long>(bytes.size())) != 0) {
        if (error)
            *error = m_mysql ? QString::fromUtf8(mysql_error(m_mysql)) : QString();
        return false;
    }
    MYSQL_RES* res = mysql_store_result(m_mysql);
    // No result set is a success for statements without columns, such as SET. If a result was
    // expected (field count above zero) it could not be stored, so the call fails.
    if (!res)
        return mysql_field_count(m_mysql) == 0;
    const unsigned fields = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long* lengths = mysql_fetch_lengths(res);
        QStringList values;
        for (unsigned i = 0; i < fields; ++i)
            values << (row[i] ? QString::fromUtf8(row[i], static_cast<qsizetype>(lengths[i])) : QString());
        rows << values;
    }
    mysql_free_result(res);
    return true;
}

unsigned ServerProbe::ErrorNumber() const
{
    // After Fail has closed the handle, the failure's number is gone and this answers 0.
    return m_mysql ? mysql_errno(m_mysql) : 0;
}

QString ServerProbe::ServerVersion() const
{
    return m_mysql ? QString::fromUtf8(mysql_get_server_info(m_mysql)) : QString();
}

QString ServerProbe::Quote(const QString& value) const
{
    const QByteArray in = value.toUtf8();
    // Escaping can at most double each byte, plus a terminator, as mysql_real_escape_string
    // requires.
    QByteArray out(in.size() * 2 + 1, Qt::Uninitialized);
    unsigned long n = m_mysql ? mysql_real_escape_string(m_mysql, out.data(), in.constData(),
                                                         static_cast<unsigned long>(in.size()))
                              : 0;
    // Cuts the buffer to the escaped length the library returned.
    out.truncate(static_cast<qsizetype>(n));
    return QStringLiteral("'%1'").arg(QString::fromUtf8(out));
}

}  // namespace db
