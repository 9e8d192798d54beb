#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <functional>

#include "db/ConnectionSettings.h"
#include "db/Transaction.h"

struct st_mysql;
struct st_mysql_res;
struct st_mysql_stmt;

namespace db {

class SqlText;
class Session;

// A result fetched whole into client memory. Values are read as text; NULL reads as "".
// Freed when the object goes.
class Result {
public:
    Result() = default;
    Result(st_mysql_res* res, const QString& charset);
    Result(Result&& other) noexcept;
    Result& operator=(Result&& other) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result();

    bool IsValid() const { return m_res != nullptr; }
    int FieldCount() const;
    qint64 RowCount() const;
    QStringList FieldNames() const;

    // Moves to the next row; false at the end.
    bool Next();
    QString Value(int column) const;
    // The value's bytes in the session's charset, valid until the next row.
    QByteArrayView RawValue(int column) const;
    QStringList Row() const;

private:
    void Free();

    st_mysql_res* m_res = nullptr;
    char** m_row = nullptr;
    unsigned long* m_lengths = nullptr;
    int m_fields = 0;
    mutable QStringDecoder m_decoder;
    bool m_gbk = false;  // the decoder's charset is GBK, which the quick table reads
};

// The rows of a prepared statement, as text (NULL reads as "").
struct BoundRows {
    bool ok = false;
    QList<QStringList> rows;
};

// How long a session's server side may wait on others and on its own desk. Every connection
// starts with them: a transaction left idle by a desk that died (or whose answers no longer
// arrive) is ended by the server after `idleTransactionSeconds` (MariaDB's
// idle_transaction_timeout; on MySQL the session's wait_timeout), so that its locks hold nobody
// up for long; a statement waiting for another desk's table lock (DDL, LOCK TABLES) gives up
// after `lockWaitSeconds`, as do the row-lock waits of the units that call BoundLockWaits.
struct SessionBounds {
    int idleTransactionSeconds = 30;
    int lockWaitSeconds = 20;
};
// Process-wide; read when a connection is made.
SessionBounds& Bounds();

// Whether the failure was a lock wait that ran out (1205): another desk holds the table or
// its rows; nothing of the statement took effect.
bool IsLockWaitTimeout(unsigned errorNumber);
// Said when a unit gave up waiting for another desk.
QString BusyText();

// One short-lived connection, owned by one operation on one thread. The destructor closes it,
// so every path closes the session exactly once.
class Session {
public:
    explicit Session(const ConnectionSettings& settings = Settings());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Prepares the handle (compression, reconnection, 5 s connect timeout, read time-out,
    // charset, and the session settings below) and connects, asking whether to retry while the
    // server cannot be reached (never when it refused the account or password: IsLoginRefusal). Fails at once, without asking, when the password is empty; a
    // charset that cannot be set is a failed connect too, shown with its reason and not retried.
    bool Open();
    bool IsOpen() const { return m_open; }
    // Off: a connect that finds no server fails after one round of the servers, without the
    // retry question (for reads the user did not ask for, such as the login's lists).
    void SetRetryQuestion(bool ask) { m_askRetry = ask; }
    void Close();
    // Connects again, trying the configured servers from the one after the current one on (so a
    // node that just died is tried last), with the retry question when none answers. A node
    // that is not part of a cluster's primary component (wsrep_ready off) counts as down.
    bool Reconnect();
    // "host:port" of the server the session is connected to.
    QString Endpoint() const;

    // Runs one statement (or several while multi-statements are on) and discards any rows.
    bool Execute(const QString& sql);
    bool Execute(const SqlText& sql);
    // Execute in two halves: SendExecute sends the statement and returns while the server runs
    // it; FinishExecute waits for its outcome. In between the connection must not be used,
    // though building further statements (escaping values) may go on. FinishExecute only
    // follows a SendExecute that succeeded.
    bool SendExecute(const SqlText& sql);
    bool FinishExecute();
    // Runs a statement and fetches its whole result. An invalid result means failure, or a
    // statement without rows.
    Result Query(const QString& sql);
    Result Query(const SqlText& sql);
    // A result read row by row as the server sends it (RowCount stays 0); the rows must be read
    // to the end before the session is used again. StreamFailed tells, after the last row,
    // whether the stream broke off.
    Result QueryStreamed(const SqlText& sql);
    bool StreamFailed();

    // Runs `sql` (the program's own text, with a ? for each value) as a prepared statement with
    // `values` bound in order. The values travel apart from the statement, in the session's
    // charset: they never appear in the statement's text, in the server's process list or in
    // the diagnostic log, which shows the statement with its ?s. This is how every statement
    // that carries a password is sent. A CALL's result sets are read and discarded.
    bool ExecuteBound(const SqlText& sql, const QStringList& values);
    // The same for a statement that returns rows, fetched whole.
    BoundRows QueryBound(const SqlText& sql, const QStringList& values);

    // Rows changed by the last statement that Execute ran (the last one of several).
    quint64 AffectedRows() const;
    bool SetAutocommit(bool on);
    bool Commit();
    bool Rollback();
    // Kept for the session's life: every later connection, the client library's own automatic
    // reconnection included, starts with multi-statements as last set here.
    bool SetMultiStatements(bool on);
    // Runs a statement that sets a session variable ("SET SESSION lock_wait_timeout=30") and
    // keeps it: every later connection of this session, reconnections included, runs it
    // first. Settings are replayed in the order they were applied.
    bool ApplySessionSetting(const QString& sql);
    bool ApplySessionSetting(const SqlText& sql);
    bool Ping();
    // Row-lock waits (innodb_lock_wait_timeout) bounded like the table-lock waits, for the
    // rest of the session: a unit that must not queue behind another desk for long.
    bool BoundLockWaits();
    // Causal reads on a cluster (wsrep_sync_wait) while on: a read waits until the node has
    // applied everything the cluster committed before it. Quietly nothing where there is no
    // cluster.
    void SetCausalReads(bool on);
    // The server is MariaDB (else MySQL); known once connected.
    bool IsMariaDb() const;

    // The server's last error text, unchanged, or the program's own reason when a statement
    // could not be sent (a character without a form in the session's charset). A refusal for
    // want of a right is the plain text of AccessDeniedText instead.
    QString ErrorText() const { return m_error; }
    // The client library's or server's number of that error; 0 for the program's own reasons.
    unsigned ErrorNumber() const { return m_errno; }
    QString Charset() const { return m_settings.charset; }

    // Escapes `encoded` (bytes in the session's charset) for use between single quotes.
    QByteArray Escape(const QByteArray& encoded) const;
    // The same, appended to `out` without a copy in between.
    void EscapeAppend(const QByteArray& encoded, QByteArray& out) const;
    st_mysql* Handle() const { return m_mysql; }

private:
    friend class TransactionAttempt;
    enum class Attempt { Connected, Refused, Fatal };
    bool PrepareHandle();
    Attempt ConnectTo(const HostPort& endpoint);
    bool NodeReady();
    bool ConnectWithRetry(int firstHost);
    bool FailCharset();
    void TakeServerError();
    void SetOwnError(const QString& text);
    void NoteReconnect(unsigned long before) const;
    // A started clock while the diagnostic log is on, an invalid one otherwise.
    static QElapsedTimer StartClock();
    void LogStatement(const QByteArray& bytes, const QElapsedTimer& clock, bool ok) const;
    bool Send(const QByteArray& bytes);
    // Prepares, binds and executes; the statement handle stays open for the caller.
    st_mysql_stmt* RunBound(const SqlText& sql, const QStringList& values);
    void TakeStatementError(st_mysql_stmt* stmt);
    bool DrainResults();
    QString ServerError() const;

    ConnectionSettings m_settings;
    st_mysql* m_mysql = nullptr;
    bool m_open = false;
    QString m_error;
    unsigned m_errno = 0;
    int m_hostIndex = -1;  // in m_settings.Endpoints()
    quint64 m_affectedRows = 0;
    bool m_multiStatements = false;
    bool m_askRetry = true;
    QList<QByteArray> m_sessionSettings;  // statements every new connection runs first
    QByteArray m_boundsCommand;      // the bounds every connection of the handle starts with
    QElapsedTimer m_pendingClock;    // of the statement sent by SendExecute
    QByteArray m_pendingStatement;   // kept only while the log is on
};

// Whether a failed connect was the server refusing the account or its password (a wrong
// password, a locked account), which no retry mends.
bool IsLoginRefusal(unsigned errorNumber);
// Whether the account is locked (too many wrong passwords, or locked by an administrator).
bool IsAccountLocked(unsigned errorNumber);

// The retry question shown while the server cannot be reached.
QString ConnectRetryText();
QString ConnectRetryCaption();

}  // namespace db
