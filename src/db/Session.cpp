/*
 * Wraps the MySQL/MariaDB C client in a Session that owns one connection handle, and in a
 * move-only Result that owns a stored or streamed result set. Open and Reconnect go through
 * ConnectWithRetry, which walks the configured endpoints with ConnectTo. ConnectTo builds the
 * handle once with its options and init commands, connects, sets the charset and checks cluster
 * readiness. Statements go through Send or RunBound and then DrainResults or row fetching. Each
 * failure lands in m_error and m_errno through TakeServerError or TakeStatementError, and each
 * outcome is timed and logged only while the diagnostic category is on. Session settings applied
 * later are kept as init commands, so the library replays them on every reconnection.
 */
#include "db/Session.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <mutex>
#include <vector>

#include "db/AccessDenied.h"
#include "db/DbLog.h"
#include "db/SqlText.h"
#include "db/Transaction.h"
#include "platform/GbkText.h"
#include "platform/Prompter.h"

namespace db {

namespace {

// Runs mysql_library_init exactly once per process, on whichever thread first prepares a handle;
// std::call_once makes any other caller wait until that first run has finished.
void InitLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Builds a decoder for the codec name the platform maps the charset to. Stateless means each
// decode call starts afresh, so one decoder serves every value of a Result without carrying part
// of a character from one value into the next.
QStringDecoder MakeDecoder(const QString& charset)
{
    return QStringDecoder(platform::CodecNameFor(charset).toUtf8().constData(),
                          QStringConverter::Flag::Stateless);
}

// A password the program sends goes as a bound value, never in a statement's text; should a
// statement carry one all the same (typed by hand for a test or a support task), the log
// still does not show it.
QString MaskPasswords(QString text)
{
    // Compiled once. Group 1 keeps the keyword prefix: IDENTIFIED BY, IDENTIFIED WITH plugin
    // BY/AS, or PASSWORD(. Group 2 is a single-quoted literal with backslash escapes and doubled
    // quotes. The closing quote is optional, so a literal cut off by LogText's limit is masked
    // too.
    static const QRegularExpression secrets(
        QStringLiteral(R"((IDENTIFIED\s+(?:BY|WITH\s+\S+\s+(?:BY|AS))\s+|PASSWORD\s*\(\s*)('(?:[^'\\]|\\.|'')*'?))"),
        QRegularExpression::CaseInsensitiveOption);
    // The replacement keeps the prefix and swaps the literal, so "IDENTIFIED BY 'x'" becomes
    // "IDENTIFIED BY '***'".
    text.replace(secrets, QStringLiteral("\\1'***'"));
    return text;
}

// The statement as the log shows it: decoded, on one line, long ones cut, passwords masked.
QString LogText(const QByteArray& bytes, const QString& charset)
{
    // Only the first 300 bytes are decoded and masked. A 1000-byte statement shows its start
    // followed by "… (1000 bytes)".
    constexpr qsizetype kShown = 300;
    QString text = MaskPasswords(platform::DecodeIn(bytes.constData(), qMin(bytes.size(), kShown), charset));
    // Newlines become spaces so that each log entry stays on one line.
    text.replace(u'\n', u' ');
    if (bytes.size() > kShown)
        text += QStringLiteral("… (%1 bytes)").arg(bytes.size());
    return text;
}

}  // namespace

// A refusal is a plain access-denied error or any of the locked-account numbers below. ConnectTo
// treats both as final for every endpoint.
bool IsLoginRefusal(unsigned errorNumber)
{
    return errorNumber == ER_ACCESS_DENIED_ERROR || IsAccountLocked(errorNumber);
}

bool IsAccountLocked(unsigned errorNumber)
{
    // MariaDB's max_password_errors and locked accounts; MySQL's locked accounts (3118) and
    // FAILED_LOGIN_ATTEMPTS (3955).
    return errorNumber == 4150 || errorNumber == 4151 || errorNumber == 3118 || errorNumber == 3955;
}

QString ConnectRetryText()
{
    return QStringLiteral("网络连接失败!\n点[ 是 ]重新连接,[ 否 ]取消操作.");
}

QString ConnectRetryCaption()
{
    return QStringLiteral("温馨提示");
}

// ---- Result ---------------------------------------------------------------------------------

Result::Result(st_mysql_res* res, const QString& charset)
    : m_res(res), m_decoder(MakeDecoder(charset)), m_gbk(platform::CodecNameFor(charset) == QLatin1String("GBK"))
{
    // A null result (a failed query, or a statement without rows) keeps m_fields at 0, so Value,
    // RawValue and Row yield nothing.
    if (m_res)
        m_fields = static_cast<int>(mysql_num_fields(m_res));
}

// The members start at their defaults and the move assignment then takes over. The moved-from
// Result is left empty and invalid.
Result::Result(Result&& other) noexcept
{
    *this = std::move(other);
}

// Frees this object's own result first, then takes over the other's pointers and leaves it with
// nulls and m_fields 0. Its destructor then frees nothing a second time.
Result& Result::operator=(Result&& other) noexcept
{
    if (this != &other) {
        Free();
        m_res = std::exchange(other.m_res, nullptr);
        m_row = std::exchange(other.m_row, nullptr);
        m_lengths = std::exchange(other.m_lengths, nullptr);
        m_fields = std::exchange(other.m_fields, 0);
        m_decoder = std::move(other.m_decoder);
        m_gbk = other.m_gbk;
    }
    return *this;
}

Result::~Result()
{
    Free();
}

// The row and length pointers are cleared along with the result, since they point into its memory.
void Result::Free()
{
    if (m_res)
        mysql_free_result(m_res);
    m_res = nullptr;
    m_row = nullptr;
    m_lengths = nullptr;
}

int Result::FieldCount() const
{
    return m_fields;
}

// A streamed result (mysql_use_result) reports 0 rows here until every row has been read; a stored
// one knows its count at once.
qint64 Result::RowCount() const
{
    return m_res ? static_cast<qint64>(mysql_num_rows(m_res)) : 0;
}

QStringList Result::FieldNames() const
{
    QStringList names;
    if (!m_res)
        return names;
    // mysql_fetch_fields gives the array of m_fields column descriptions. Names are decoded with
    // the length the library reports, not up to a null byte.
    MYSQL_FIELD* fields = mysql_fetch_fields(m_res);
    for (int i = 0; i < m_fields; ++i)
        names << m_decoder.decode(QByteArrayView(fields[i].name, fields[i].name_length));
    return names;
}

bool Result::Next()
{
    if (!m_res)
        return false;
    // Lengths are fetched anew for each row because the library's length array belongs to the
    // current row. At the end both pointers become null, and Value then returns empty.
    m_row = mysql_fetch_row(m_res);
    m_lengths = m_row ? mysql_fetch_lengths(m_res) : nullptr;
    return m_row != nullptr;
}

QString Result::Value(int column) const
{
    // No current row, a column out of range and SQL NULL all give a null QString.
    if (!m_row || column < 0 || column >= m_fields || !m_row[column])
        return QString();
    const QByteArrayView bytes(m_row[column], static_cast<qsizetype>(m_lengths[column]));
    // The quick GBK decoder writes into the buffer and returns its end. On a null return the
    // general decoder below is used instead. Four bytes holding two double-byte characters end two
    // units in, so the text is truncated to length 2.
    if (m_gbk) {
        QString text(bytes.size(), Qt::Uninitialized);  // never more characters than bytes
        if (const char16_t* end = platform::DecodeGbkQuick(bytes, reinterpret_cast<char16_t*>(text.data()))) {
            text.truncate(end - reinterpret_cast<const char16_t*>(text.constData()));
            return text;
        }
    }
    return m_decoder.decode(bytes);
}

// Uses the same checks as Value. The view points into the library's row buffer, so it is invalid
// after the next call to Next or once the Result is gone.
QByteArrayView Result::RawValue(int column) const
{
    if (!m_row || column < 0 || column >= m_fields || !m_row[column])
        return QByteArrayView();
    return QByteArrayView(m_row[column], static_cast<qsizetype>(m_lengths[column]));
}

// One entry per column, with NULL as a null string.
QStringList Result::Row() const
{
    QStringList row;
    row.reserve(m_fields);
    for (int i = 0; i < m_fields; ++i)
        row << Value(i);
    return row;
}

// ---- Session --------------------------------------------------------------------------------

SessionBounds& Bounds()
{
    // Created on first use and shared by every session. PrepareHandle and ConnectTo read it at
    // connect time, so a change affects later connections only.
    static SessionBounds bounds;
    return bounds;
}

bool IsLockWaitTimeout(unsigned errorNumber)
{
    return errorNumber == 1205;  // ER_LOCK_WAIT_TIMEOUT, for row locks and table locks alike
}

QString BusyText()
{
    return QStringLiteral("表正被其他用户使用, 请稍后再试");
}

Session::Session(const ConnectionSettings& settings) : m_settings(settings) {}

Session::~Session()
{
    Close();
}

// Drops any existing connection first; the search then starts at the first endpoint.
bool Session::Open()
{
    Close();
    if (!ConnectWithRetry(0))
        return false;
    m_open = true;
    return true;
}

bool Session::Reconnect()
{
    // The next index is taken before Close. With m_hostIndex at -1 (never connected) it is 0. With
    // 3 endpoints and the current one at 2, firstHost is 3, which ConnectWithRetry wraps to the
    // order 0, 1, 2, so node 2 is tried last.
    const int next = m_hostIndex + 1;
    Close();
    if (!ConnectWithRetry(next))
        return false;
    m_open = true;
    return true;
}

QString Session::Endpoint() const
{
    // Empty while no connection has ever succeeded, because the index is still -1.
    const QList<HostPort> hosts = m_settings.Endpoints();
    if (m_hostIndex < 0 || m_hostIndex >= hosts.size())
        return QString();
    return QStringLiteral("%1:%2").arg(hosts.at(m_hostIndex).host).arg(hosts.at(m_hostIndex).port);
}

// The handle is created once and reused across connect attempts. Its options survive failed
// attempts because ConnectTo connects with CLIENT_REMEMBER_OPTIONS.
bool Session::PrepareHandle()
{
    if (m_mysql)
        return true;
    InitLibraryOnce();
    m_mysql = mysql_init(nullptr);
    if (!m_mysql) {
        SetOwnError(QStringLiteral("内存不足,无法连接数据库."));
        return false;
    }
    mysql_options(m_mysql, MYSQL_OPT_COMPRESS, nullptr);
    // Automatic reconnection is on; the init commands registered below run again each time it
    // happens.
    my_bool reconnect = 1;
    mysql_options(m_mysql, MYSQL_OPT_RECONNECT, &reconnect);
    // Each connect attempt waits up to 5 seconds, so a round over three unreachable endpoints can
    // take about 15 seconds before the retry question.
    unsigned int timeout = 5;
    mysql_options(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // A read time-out of 0 or less leaves the library's own read and write time-outs in place.
    if (m_settings.readTimeoutSeconds > 0) {
        unsigned int io = m_settings.readTimeoutSeconds;
        mysql_options(m_mysql, MYSQL_OPT_READ_TIMEOUT, &io);
        mysql_options(m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &io);
    }
    // MariaDB alone reads the part in its versioned comment; MySQL gets its bound once it is
    // known to be MySQL (ConnectTo).
    const SessionBounds bounds = Bounds();
    // qMax(1, …) keeps each bound at one second or more, even when Bounds holds 0 or less. With
    // the defaults the command reads lock_wait_timeout=20, plus idle_transaction_timeout=30 on
    // MariaDB 10.3 and later. The bytes are kept in a member for the life of the handle.
    m_boundsCommand = QStringLiteral("SET SESSION lock_wait_timeout=%1 /*M!100300 , idle_transaction_timeout=%2 */")
                          .arg(qMax(1, bounds.lockWaitSeconds))
                          .arg(qMax(1, bounds.idleTransactionSeconds))
                          .toLatin1();
    // Registered first, so it runs before the session settings registered below.
    mysql_options(m_mysql, MYSQL_INIT_COMMAND, m_boundsCommand.constData());
    // Set before connecting so that the handshake and every automatic reconnection use it.
    const QByteArray charset = m_settings.charset.toUtf8();
    mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, charset.constData());
    // The library runs these on every connect of the handle, its own reconnections included.
    for (const QByteArray& setting : m_sessionSettings)
        mysql_options(m_mysql, MYSQL_INIT_COMMAND, setting.constData());
    return true;
}

// Fatal ends the whole search: a setup failure, a charset failure or a login refusal. Refused
// moves on to the next endpoint. Connected leaves m_mysql connected to this endpoint.
Session::Attempt Session::ConnectTo(const HostPort& endpoint)
{
    if (!PrepareHandle())
        return Attempt::Fatal;
    const QByteArray host = endpoint.host.toUtf8();
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray database = m_settings.database.toUtf8();
    QElapsedTimer timer;
    timer.start();
    // Without CLIENT_REMEMBER_OPTIONS a failed attempt drops every option set on the handle,
    // and the next attempt would run without time-outs, compression or reconnection.
    const unsigned long flags = CLIENT_REMEMBER_OPTIONS | (m_multiStatements ? CLIENT_MULTI_STATEMENTS : 0);
    // An empty database name is passed as null, so the connection selects no database. The socket
    // argument is null.
    if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), password.constData(),
                            database.isEmpty() ? nullptr : database.constData(), endpoint.port, nullptr,
                            flags)) {
        // CR_CANT_READ_CHARSET comes from the client library itself, so no other endpoint would
        // fare better.
        if (mysql_errno(m_mysql) == CR_CANT_READ_CHARSET)
            {
            FailCharset();
            return Attempt::Fatal;
        }
        TakeServerError();
        qCDebug(lcDb).noquote() << QStringLiteral("connect to %1:%2 failed (%3 ms): %4")
                                       .arg(endpoint.host).arg(endpoint.port).arg(timer.elapsed()).arg(m_error);
        // The server answered and refused the account or its password: another node or a
        // retry would say the same, and every retry counts as one more wrong password.
        if (IsLoginRefusal(m_errno))
            return Attempt::Fatal;
        // Any other failure, such as an unreachable host, a time-out or a server-side error, lets
        // the next endpoint be tried.
        return Attempt::Refused;
    }
    qCDebug(lcDb).noquote() << QStringLiteral("connected to %1:%2 as %3, database %4, connection %5 (%6 ms)")
                                   .arg(endpoint.host).arg(endpoint.port).arg(m_settings.user, m_settings.database)
                                   .arg(mysql_thread_id(m_mysql)).arg(timer.elapsed());
    // A server without the charset would keep its default while the statements go out in
    // ours: asking for it again makes the server refuse instead.
    if (mysql_set_character_set(m_mysql, m_settings.charset.toUtf8().constData()) != 0) {
        if (IsLostConnection(mysql_errno(m_mysql))) {
            // The server went away right after the handshake (a node dying): the next one.
            TakeServerError();
            qCDebug(lcDb).noquote() << QStringLiteral("%1:%2 went away while connecting: %3")
                                           .arg(endpoint.host).arg(endpoint.port).arg(m_error);
            // Closing and clearing the handle makes PrepareHandle build a fresh one for the next
            // endpoint.
            mysql_close(m_mysql);
            m_mysql = nullptr;
            return Attempt::Refused;
        }
        // Any other failure to set the charset is final.
        FailCharset();
        return Attempt::Fatal;
    }
    if (!IsMariaDb()) {
        // MySQL has no bound for idle transactions alone: the whole session's idle time is
        // bounded instead, which a later automatic reconnection keeps too.
        const QByteArray wait = QByteArrayLiteral("SET SESSION wait_timeout=") +
                                QByteArray::number(qMax(1, Bounds().idleTransactionSeconds));
        // Only a SET that succeeded is registered as an init command, so automatic reconnections
        // repeat it. If it fails, the server's own wait_timeout stays.
        if (mysql_query(m_mysql, wait.constData()) == 0)
            mysql_options(m_mysql, MYSQL_INIT_COMMAND, wait.constData());
    }
    // Readiness is checked only when several endpoints are configured; a single server is used as
    // it is.
    if (m_settings.Endpoints().size() > 1 && !NodeReady()) {
        qCDebug(lcDb).noquote() << QStringLiteral("%1:%2 is not part of the primary component (wsrep_ready off); moving on")
                                       .arg(endpoint.host).arg(endpoint.port);
        SetOwnError(QStringLiteral("数据库节点 %1:%2 未就绪.").arg(endpoint.host).arg(endpoint.port));
        // As in the lost-connection case, the handle is discarded so the next endpoint starts on a
        // fresh one.
        mysql_close(m_mysql);
        m_mysql = nullptr;
        return Attempt::Refused;
    }
    return Attempt::Connected;
}

namespace {

// The second field of the first row of `sql`, or an empty text.
QByteArray StatusValue(MYSQL* mysql, const char* sql, bool* ok)
{
    *ok = false;
    // *ok becomes true once the statement ran and gave a result, even when no row matched; the
    // value is then empty. Column 1 is the Value column of SHOW VARIABLES and SHOW STATUS.
    if (mysql_query(mysql, sql) != 0)
        return QByteArray();
    MYSQL_RES* res = mysql_store_result(mysql);
    if (!res)
        return QByteArray();
    *ok = true;
    QByteArray value;
    if (MYSQL_ROW row = mysql_fetch_row(res))
        value = row[1] ? QByteArray(row[1]) : QByteArray();
    mysql_free_result(res);
    return value;
}

}  // namespace

bool Session::NodeReady()
{
    // A node cut off from the primary component refuses statements or, worse, serves stale
    // rows. A server without Galera (wsrep_on missing or OFF) is always ready.
    bool ok = false;
    // When wsrep_on is not "ON", the node counts as ready exactly when the query worked. A server
    // without the variable returns no row, so ok is true and the value empty, which means ready; a
    // failed query means not ready.
    if (StatusValue(m_mysql, "SHOW VARIABLES LIKE 'wsrep_on'", &ok) != "ON")
        return ok;
    // With Galera on, the node is ready only when wsrep_ready reads "ON" and that query itself
    // succeeded.
    return StatusValue(m_mysql, "SHOW STATUS LIKE 'wsrep_ready'", &ok) == "ON" && ok;
}

bool Session::ConnectWithRetry(int firstHost)
{
    // An empty password fails at once: no endpoint is tried, no question is asked and no error
    // text is set.
    if (m_settings.password.isEmpty())
        return false;
    const QList<HostPort> hosts = m_settings.Endpoints();
    if (hosts.isEmpty())
        return false;
    for (;;) {
        // Every node in turn, from `firstHost` on, before the user is asked.
        for (int i = 0; i < hosts.size(); ++i) {
            // The modulo wraps the start, so firstHost 2 with 3 endpoints tries 2, 0, 1.
            const int at = (firstHost + i) % static_cast<int>(hosts.size());
            switch (ConnectTo(hosts.at(at))) {
            case Attempt::Connected:
                m_hostIndex = at;
                return true;
            case Attempt::Fatal:
                // Close discards the handle, so a later Open starts from a fresh one.
                Close();
                return false;
            case Attempt::Refused:
                break;
            }
        }
        // With the question off, one full round over the endpoints is all there is.
        if (!m_askRetry)
            return false;
        if (!platform::Prompts().AskYesNo(ConnectRetryCaption(), ConnectRetryText(),
                                          platform::PromptIcon::Information))
            return false;
        // After the user agrees, each later round starts again from the first endpoint.
        firstHost = 0;
    }
}

// Reads mysql_error while the handle still exists, so the message carries the library's reason.
// The warning is shown here, the callers return Fatal, and the result is always false.
bool Session::FailCharset()
{
    // Asking to retry cannot help: the setting or the server must change.
    SetOwnError(QStringLiteral("数据库字符集 %1 设置失败,无法连接数据库:\n%2")
                    .arg(m_settings.charset, QString::fromUtf8(mysql_error(m_mysql))));
    platform::Prompts().ShowMessage(ConnectRetryCaption(), m_error, platform::PromptIcon::Warning);
    return false;
}

// Calling it again once the handle is gone only clears m_open. m_hostIndex and the last error are
// kept.
void Session::Close()
{
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
    m_open = false;
}

// The number comes from the handle, or is 0 without one. AccessDeniedText returns an empty text
// for errors that are not refusals, which leaves the server's text in place.
void Session::TakeServerError()
{
    m_error = ServerError();
    m_errno = m_mysql ? mysql_errno(m_mysql) : 0;
    // A refusal for want of a right is told in plain words; the server's text stays in the log.
    const QString denied = AccessDeniedText(m_errno, m_error);
    if (!denied.isEmpty()) {
        qCDebug(lcDb).noquote() << QStringLiteral("refused: %1").arg(m_error);
        m_error = denied;
    }
}

// The program's own errors get number 0, so callers can tell them from server errors.
void Session::SetOwnError(const QString& text)
{
    m_error = text;
    m_errno = 0;
}

QString Session::ServerError() const
{
    if (!m_mysql)
        return QString();
    const char* text = mysql_error(m_mysql);
    // The server's messages come in the session's charset (names of tables and keys included).
    return platform::DecodeIn(text, static_cast<qsizetype>(qstrlen(text)), m_settings.charset);
}

bool Session::Send(const QByteArray& bytes)
{
    // Reset first, so that a refused or failed statement reports 0 changed rows.
    m_affectedRows = 0;
    if (!m_open) {
        SetOwnError(QStringLiteral("数据库未连接."));
        return false;
    }
    // The connection id is taken before the call, so NoteReconnect can tell whether the library's
    // automatic reconnection replaced the connection during it.
    const unsigned long connection = mysql_thread_id(m_mysql);
    const bool sent = mysql_real_query(m_mysql, bytes.constData(), static_cast<unsigned long>(bytes.size())) == 0;
    NoteReconnect(connection);
    if (!sent) {
        TakeServerError();
        return false;
    }
    return true;
}

void Session::NoteReconnect(unsigned long before) const
{
    const unsigned long now = mysql_thread_id(m_mysql);
    // A changed id means the statement ran on a new connection, and the log records the switch. An
    // id of 0 is not reported.
    if (now != before && now != 0)
        qCDebug(lcDb).noquote() << QStringLiteral("connection %1 lost; reconnected to %2:%3 as connection %4")
                                       .arg(before).arg(m_settings.host).arg(m_settings.port).arg(now);
}

QElapsedTimer Session::StartClock()
{
    QElapsedTimer clock;
    // The clock runs only while debug output of lcDb is on, so that otherwise neither timing nor
    // LogText does any work.
    if (lcDb().isDebugEnabled())
        clock.start();
    return clock;
}

void Session::LogStatement(const QByteArray& bytes, const QElapsedTimer& clock, bool ok) const
{
    // An invalid clock means the log was off when the statement started.
    if (!clock.isValid())
        return;
    const qint64 nsecs = clock.nsecsElapsed();
    // Milliseconds with three decimals: 1234567 ns shows as "1.235 ms".
    if (ok)
        qCDebug(lcDb).noquote() << QStringLiteral("%1 ms: %2").arg(double(nsecs) / 1e6, 0, 'f', 3).arg(LogText(bytes, m_settings.charset));
    else
        qCDebug(lcDb).noquote() << QStringLiteral("%1 ms, failed (%2): %3")
                                       .arg(double(nsecs) / 1e6, 0, 'f', 3).arg(m_error, LogText(bytes, m_settings.charset));
}

bool Session::Execute(const QString& sql)
{
    // Wraps the text as a fixed statement without values. A text that cannot be encoded shows up
    // through sql.Ok() in the overload below.
    SqlText text(*this);
    text.Fixed(sql);
    return Execute(text);
}

bool Session::Execute(const SqlText& sql)
{
    // A statement that could not be built, such as one holding a character outside the charset, is
    // never sent.
    if (!sql.Ok()) {
        SetOwnError(sql.Error());
        return false;
    }
    const QElapsedTimer clock = StartClock();
    // DrainResults runs only when Send succeeded.
    const bool ok = Send(sql.Bytes()) && DrainResults();
    LogStatement(sql.Bytes(), clock, ok);
    return ok;
}

bool Session::SendExecute(const SqlText& sql)
{
    m_affectedRows = 0;
    if (!sql.Ok()) {
        SetOwnError(sql.Error());
        return false;
    }
    if (!m_open) {
        SetOwnError(QStringLiteral("数据库未连接."));
        return false;
    }
    // The statement bytes are kept only while the clock runs, that is, only for the log.
    m_pendingClock = StartClock();
    if (m_pendingClock.isValid())
        m_pendingStatement = sql.Bytes();
    // mysql_send_query returns once the statement is sent; FinishExecute reads the reply with
    // mysql_read_query_result. This path does not go through Send, so no reconnection check is
    // made here.
    if (mysql_send_query(m_mysql, sql.Bytes().constData(), static_cast<unsigned long>(sql.Bytes().size())) != 0) {
        TakeServerError();
        LogStatement(sql.Bytes(), m_pendingClock, false);
        return false;
    }
    return true;
}

bool Session::FinishExecute()
{
    // Reads the reply to the statement SendExecute sent, so it must follow a SendExecute that
    // succeeded.
    bool ok = mysql_read_query_result(m_mysql) == 0;
    if (!ok)
        TakeServerError();
    else
        ok = DrainResults();
    LogStatement(m_pendingStatement, m_pendingClock, ok);
    // Cleared so the next pending statement starts from empty.
    m_pendingStatement.clear();
    return ok;
}

bool Session::DrainResults()
{
    // Drain every result so the connection stays usable (several with multi-statements).
    // The count of changed rows is taken first: draining the results resets it.
    for (;;) {
        // A field count of zero means the current result has no columns (an INSERT or UPDATE,
        // say), so its changed-row count is taken. With several statements the last such one wins.
        if (mysql_field_count(m_mysql) == 0)
            m_affectedRows = static_cast<quint64>(mysql_affected_rows(m_mysql));
        // Results with rows are stored and freed. A null result where columns were expected is a
        // read failure.
        if (MYSQL_RES* res = mysql_store_result(m_mysql))
            mysql_free_result(res);
        else if (mysql_field_count(m_mysql) != 0) {
            TakeServerError();
            return false;
        }
        // -1 means no more results, 0 means another follows, and a positive value means a later
        // statement failed.
        int next = mysql_next_result(m_mysql);
        if (next == -1)
            return true;
        if (next > 0) {
            TakeServerError();
            return false;
        }
    }
}

// Same wrapping as Execute(const QString&).
Result Session::Query(const QString& sql)
{
    SqlText text(*this);
    text.Fixed(sql);
    return Query(text);
}

Result Session::Query(const SqlText& sql)
{
    if (!sql.Ok()) {
        SetOwnError(sql.Error());
        return Result();
    }
    const QElapsedTimer clock = StartClock();
    if (!Send(sql.Bytes())) {
        LogStatement(sql.Bytes(), clock, false);
        return Result();
    }
    // All rows are stored on the client side. A null with zero field count is a statement without
    // rows, not an error, but the returned Result is invalid in both cases.
    MYSQL_RES* res = mysql_store_result(m_mysql);
    if (!res && mysql_field_count(m_mysql) != 0)
        TakeServerError();
    // Logged as a success when rows came back or none were expected.
    LogStatement(sql.Bytes(), clock, res || mysql_field_count(m_mysql) == 0);
    // Later results of a multi-statement query are not wanted here.
    while (mysql_more_results(m_mysql) && mysql_next_result(m_mysql) == 0) {
        if (MYSQL_RES* extra = mysql_store_result(m_mysql))
            mysql_free_result(extra);
    }
    // Ownership of res passes to the Result, which frees it; a null res gives an invalid Result.
    return Result(res, m_settings.charset);
}

Result Session::QueryStreamed(const SqlText& sql)
{
    if (!sql.Ok()) {
        SetOwnError(sql.Error());
        return Result();
    }
    const QElapsedTimer clock = StartClock();
    if (!Send(sql.Bytes())) {
        LogStatement(sql.Bytes(), clock, false);
        return Result();
    }
    // The rows stay with the connection and arrive as Result::Next reads them; the connection is
    // busy until the last row is read.
    MYSQL_RES* res = mysql_use_result(m_mysql);
    if (!res && mysql_field_count(m_mysql) != 0)
        TakeServerError();
    // The time to the first row; the rows follow as they are read.
    LogStatement(sql.Bytes(), clock, res || mysql_field_count(m_mysql) == 0);
    return Result(res, m_settings.charset);
}

bool Session::StreamFailed()
{
    // Meant for after Next returned false: a nonzero error number then means the stream broke off
    // instead of ending. A closed session reports false.
    if (!m_open || mysql_errno(m_mysql) == 0)
        return false;
    TakeServerError();
    return true;
}

namespace {

// Closes a prepared statement when the scope ends.
struct StatementCloser {
    // The guard owns stmt until the field is set to null, which is how RunBound hands the handle
    // to its caller.
    MYSQL_STMT* stmt;
    ~StatementCloser()
    {
        if (stmt)
            mysql_stmt_close(stmt);
    }
};

}  // namespace

void Session::TakeStatementError(MYSQL_STMT* stmt)
{
    // A statement handle that is null, or has no error of its own, leaves the connection's error
    // to be taken instead.
    if (!stmt || mysql_stmt_errno(stmt) == 0) {
        TakeServerError();
        return;
    }
    const char* text = mysql_stmt_error(stmt);
    // Same decoding and refusal rewording as TakeServerError, applied to the statement's own
    // error.
    m_error = platform::DecodeIn(text, static_cast<qsizetype>(qstrlen(text)), m_settings.charset);
    m_errno = mysql_stmt_errno(stmt);
    const QString denied = AccessDeniedText(m_errno, m_error);
    if (!denied.isEmpty()) {
        qCDebug(lcDb).noquote() << QStringLiteral("refused: %1").arg(m_error);
        m_error = denied;
    }
}

MYSQL_STMT* Session::RunBound(const SqlText& sql, const QStringList& values)
{
    m_affectedRows = 0;
    if (!sql.Ok()) {
        SetOwnError(sql.Error());
        return nullptr;
    }
    if (!m_open) {
        SetOwnError(QStringLiteral("数据库未连接."));
        return nullptr;
    }
    // Every value is encoded before anything is sent. One character without a form in the charset
    // stops the statement with the program's own error, number 0.
    QList<QByteArray> encoded;
    encoded.reserve(values.size());
    for (const QString& value : values) {
        platform::GbkBytes enc = platform::EncodeIn(value, m_settings.charset);
        if (!enc.ok) {
            // The value itself is not repeated: it may be a password.
            SetOwnError(QStringLiteral("字符\"%1\"无法保存到数据库(字符集%2不含此字符),请改用其他字符.")
                            .arg(enc.badChar, m_settings.charset));
            return nullptr;
        }
        encoded << std::move(enc.bytes);
    }
    // The id is taken before prepare, for NoteReconnect.
    const unsigned long connection = mysql_thread_id(m_mysql);
    MYSQL_STMT* stmt = mysql_stmt_init(m_mysql);
    if (!stmt) {
        TakeServerError();
        return nullptr;
    }
    // From here on, every early return closes the statement through the guard.
    StatementCloser closer{stmt};
    if (mysql_stmt_prepare(stmt, sql.Bytes().constData(), static_cast<unsigned long>(sql.Bytes().size())) != 0) {
        TakeStatementError(stmt);
        NoteReconnect(connection);
        return nullptr;
    }
    // The count of ? marks must match the values: two ? with three values are refused before any
    // binding.
    if (mysql_stmt_param_count(stmt) != static_cast<unsigned long>(encoded.size())) {
        SetOwnError(QStringLiteral("语句的参数个数不符."));
        return nullptr;
    }
    // The bind and length arrays, and the encoded buffers they point into, stay alive until
    // execute has read the values.
    std::vector<MYSQL_BIND> binds(static_cast<size_t>(encoded.size()));
    std::vector<unsigned long> lengths(binds.size());
    for (size_t i = 0; i < binds.size(); ++i) {
        MYSQL_BIND& b = binds[i];
        b = MYSQL_BIND{};
        b.buffer_type = MYSQL_TYPE_STRING;
        // const_cast only because MYSQL_BIND's buffer field is non-const.
        b.buffer = const_cast<char*>(encoded.at(static_cast<qsizetype>(i)).constData());
        lengths[i] = static_cast<unsigned long>(encoded.at(static_cast<qsizetype>(i)).size());
        b.buffer_length = lengths[i];
        b.length = &lengths[i];
    }
    // A statement without ? marks skips binding and is executed directly.
    if ((!binds.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) || mysql_stmt_execute(stmt) != 0) {
        TakeStatementError(stmt);
        return nullptr;
    }
    // Releasing the guard hands the open handle to the caller, who must close it.
    closer.stmt = nullptr;
    return stmt;
}

bool Session::ExecuteBound(const SqlText& sql, const QStringList& values)
{
    const QElapsedTimer clock = StartClock();
    MYSQL_STMT* stmt = RunBound(sql, values);
    // Closes the handle on every return; a null stmt gives a guard that does nothing.
    StatementCloser closer{stmt};
    bool ok = stmt != nullptr;
    if (ok)
        m_affectedRows = static_cast<quint64>(mysql_stmt_affected_rows(stmt));
    // A CALL answers with a status result, and rows of any SELECT inside it: read them all so
    // that the connection stays usable and a failure inside the routine is seen.
    while (ok) {
        if (mysql_stmt_field_count(stmt) > 0) {
            if (mysql_stmt_store_result(stmt) != 0) {
                TakeStatementError(stmt);
                ok = false;
                break;
            }
            mysql_stmt_free_result(stmt);
        }
        // -1 means no more results, 0 means another one to read, and a positive value means an
        // error.
        const int next = mysql_stmt_next_result(stmt);
        if (next == -1)
            break;
        if (next > 0) {
            TakeStatementError(stmt);
            ok = false;
        }
    }
    // The log shows the statement with its ? marks and only the count of values, never the values
    // themselves.
    LogStatement(sql.Bytes() + QByteArrayLiteral(" -- ") + QByteArray::number(values.size()) +
                     QByteArrayLiteral(" bound values"),
                 clock, ok);
    return ok;
}

BoundRows Session::QueryBound(const SqlText& sql, const QStringList& values)
{
    BoundRows out;
    const QElapsedTimer clock = StartClock();
    MYSQL_STMT* stmt = RunBound(sql, values);
    StatementCloser closer{stmt};
    bool ok = stmt != nullptr;
    // A statement without columns leaves ok as it is and returns no rows.
    const unsigned columns = ok ? mysql_stmt_field_count(stmt) : 0;
    if (ok && columns > 0) {
        // Each column is bound with no buffer and zero length, so a fetch fills in only the
        // lengths and null flags.
        std::vector<MYSQL_BIND> binds(columns);
        std::vector<unsigned long> lengths(columns);
        std::vector<my_bool> nulls(columns);
        for (unsigned i = 0; i < columns; ++i) {
            binds[i] = MYSQL_BIND{};
            binds[i].buffer_type = MYSQL_TYPE_STRING;
            binds[i].length = &lengths[i];
            binds[i].is_null = &nulls[i];
        }
        // With no buffers each fetch reports the lengths; each value is then read into its own.
        ok = mysql_stmt_bind_result(stmt, binds.data()) == 0 && mysql_stmt_store_result(stmt) == 0;
        while (ok) {
            // MYSQL_DATA_TRUNCATED, which any non-empty value gives here because there is no
            // buffer, counts as success; only 1 is an error.
            const int fetched = mysql_stmt_fetch(stmt);
            if (fetched == MYSQL_NO_DATA)
                break;
            if (fetched == 1) {
                ok = false;
                break;
            }
            QStringList row;
            for (unsigned i = 0; i < columns && ok; ++i) {
                if (nulls[i]) {
                    row << QString();
                    continue;
                }
                // Each value gets a buffer of the length just reported and is fetched into it, so
                // a 5-byte value gives a 5-byte array decoded to text. An empty value skips the
                // fetch.
                QByteArray bytes(static_cast<qsizetype>(lengths[i]), Qt::Uninitialized);
                MYSQL_BIND one = MYSQL_BIND{};
                one.buffer_type = MYSQL_TYPE_STRING;
                one.buffer = bytes.data();
                one.buffer_length = lengths[i];
                ok = lengths[i] == 0 || mysql_stmt_fetch_column(stmt, &one, i, 0) == 0;
                row << platform::DecodeIn(bytes.constData(), bytes.size(), m_settings.charset);
            }
            out.rows << row;
        }
        if (!ok)
            TakeStatementError(stmt);
        mysql_stmt_free_result(stmt);
        // Further result sets, such as a CALL's status result, are stored and freed so that the
        // connection stays usable.
        while (ok && mysql_stmt_next_result(stmt) == 0) {
            if (mysql_stmt_field_count(stmt) > 0 && mysql_stmt_store_result(stmt) == 0)
                mysql_stmt_free_result(stmt);
        }
    }
    LogStatement(sql.Bytes() + QByteArrayLiteral(" -- ") + QByteArray::number(values.size()) +
                     QByteArrayLiteral(" bound values"),
                 clock, ok);
    out.ok = ok;
    return out;
}

// Set by Execute, FinishExecute and ExecuteBound. It is reset to 0 by Send, SendExecute and
// RunBound, so it reads 0 after Query.
quint64 Session::AffectedRows() const
{
    return m_affectedRows;
}

bool Session::SetAutocommit(bool on)
{
    // A closed session fails as well. When no handle is left, the recorded error is empty with
    // number 0.
    if (!m_open || mysql_autocommit(m_mysql, on ? 1 : 0) != 0) {
        TakeServerError();
        return false;
    }
    return true;
}

bool Session::Commit()
{
    const QElapsedTimer clock = StartClock();
    // Logged under the name COMMIT, though it is sent through mysql_commit.
    const bool ok = m_open && mysql_commit(m_mysql) == 0;
    if (!ok)
        TakeServerError();
    LogStatement(QByteArrayLiteral("COMMIT"), clock, ok);
    return ok;
}

bool Session::Rollback()
{
    const QElapsedTimer clock = StartClock();
    const bool ok = m_open && mysql_rollback(m_mysql) == 0;
    if (!ok)
        TakeServerError();
    LogStatement(QByteArrayLiteral("ROLLBACK"), clock, ok);
    return ok;
}

bool Session::SetMultiStatements(bool on)
{
    // mysql_set_server_option changes the setting on the live connection.
    if (!m_open
        || mysql_set_server_option(m_mysql, on ? MYSQL_OPTION_MULTI_STATEMENTS_ON
                                               : MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0) {
        TakeServerError();
        return false;
    }
    // The flag is kept so that ConnectTo asks for multi-statements on any fresh handle too.
    m_multiStatements = on;
    // The library reconnects with the flags of the last connect: keep them in step, or a
    // reconnection would silently turn multi-statements off (or on) again.
    if (on)
        m_mysql->client_flag |= CLIENT_MULTI_STATEMENTS;
    else
        m_mysql->client_flag &= ~static_cast<unsigned long>(CLIENT_MULTI_STATEMENTS);
    return true;
}

bool Session::ApplySessionSetting(const QString& sql)
{
    SqlText text(*this);
    text.Fixed(sql);
    return ApplySessionSetting(text);
}

// Only a setting that ran successfully is kept. It goes to the end of the list, so a fresh handle
// in PrepareHandle replays the settings in the order they were applied.
bool Session::ApplySessionSetting(const SqlText& sql)
{
    if (!Execute(sql))
        return false;
    m_sessionSettings.append(sql.Bytes());
    // Registered on the current handle as well, so the library's automatic reconnection runs it
    // too.
    mysql_options(m_mysql, MYSQL_INIT_COMMAND, m_sessionSettings.last().constData());
    return true;
}

bool Session::BoundLockWaits()
{
    // Uses the same lockWaitSeconds as the table-lock bound, at least 1 second, which is 20 by
    // default.
    return ApplySessionSetting(
        QStringLiteral("SET SESSION innodb_lock_wait_timeout=%1").arg(qMax(1, Bounds().lockWaitSeconds)));
}

void Session::SetCausalReads(bool on)
{
    if (!m_open)
        return;
    // The previous error is saved and restored, so the outcome of this SET never replaces the
    // error the caller last saw.
    const QString error = m_error;
    const unsigned number = m_errno;
    // Off a cluster the variable may be missing (MySQL) or do nothing: its failure says nothing
    // the caller needs.
    Execute(on ? QStringLiteral("SET SESSION wsrep_sync_wait=1") : QStringLiteral("SET SESSION wsrep_sync_wait=0"));
    m_error = error;
    m_errno = number;
}

bool Session::IsMariaDb() const
{
    // True when the server version text contains "MariaDB". With no handle it is false, so before
    // connecting the server reads as MySQL. ConnectTo uses this to choose wait_timeout.
    return m_mysql && QByteArray(mysql_get_server_info(m_mysql)).contains("MariaDB");
}

bool Session::Ping()
{
    // A closed session makes no ping and fails.
    const unsigned long connection = m_open ? mysql_thread_id(m_mysql) : 0;
    const bool ok = m_open && mysql_ping(m_mysql) == 0;
    // mysql_ping may go through the automatic reconnection, which NoteReconnect then logs.
    if (m_open)
        NoteReconnect(connection);
    if (!ok) {
        TakeServerError();
        return false;
    }
    return true;
}

QByteArray Session::Escape(const QByteArray& encoded) const
{
    // Sized for the worst case, every byte doubled plus a terminating null, so 10 input bytes need
    // 21; the result is trimmed to the length returned. mysql_real_escape_string escapes by the
    // handle's charset.
    QByteArray out(encoded.size() * 2 + 1, Qt::Uninitialized);
    unsigned long n = mysql_real_escape_string(m_mysql, out.data(), encoded.constData(),
                                               static_cast<unsigned long>(encoded.size()));
    out.truncate(static_cast<qsizetype>(n));
    return out;
}

void Session::EscapeAppend(const QByteArray& encoded, QByteArray& out) const
{
    // Grows `out` by the worst case after its current end, escapes into that space, then trims to
    // the escaped length. An out of 100 bytes with 10 input bytes grows to 121, then shrinks to
    // 100 plus the escaped length.
    const qsizetype at = out.size();
    out.resize(at + encoded.size() * 2 + 1);
    unsigned long n = mysql_real_escape_string(m_mysql, out.data() + at, encoded.constData(),
                                               static_cast<unsigned long>(encoded.size()));
    out.truncate(at + static_cast<qsizetype>(n));
}

}  // namespace db
