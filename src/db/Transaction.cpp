#include "db/Transaction.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>

#include <QRandomGenerator>
#include <QThread>
#include <optional>

#include "db/DbLog.h"
#include "db/Session.h"

namespace db {

namespace {

// Not in every client's list of server errors.
constexpr unsigned kConnectionKilled = 1927;

RetryReason ReasonOf(unsigned errorNumber)
{
    switch (errorNumber) {
    case ER_LOCK_DEADLOCK:
        return RetryReason::Conflict;
    case ER_UNKNOWN_COM_ERROR:
        return RetryReason::NodeNotReady;
    default:
        return RetryReason::ConnectionLost;
    }
}

}  // namespace

RetryPolicy RetryPolicy::Once()
{
    RetryPolicy policy;
    policy.attempts = 1;
    policy.conflictAttempts = 1;
    return policy;
}

bool IsRetryableError(unsigned errorNumber)
{
    switch (errorNumber) {
    case ER_LOCK_DEADLOCK:          // 1213: deadlock; also Galera's certification failure
    case ER_UNKNOWN_COM_ERROR:      // 1047: "WSREP has not yet prepared node for application use"
    case CR_CONNECTION_ERROR:       // 2002
    case CR_CONN_HOST_ERROR:        // 2003
        return true;
    default:
        return IsLostConnection(errorNumber);
    }
}

bool IsLostConnection(unsigned errorNumber)
{
    switch (errorNumber) {
    case kConnectionKilled:         // 1927
    case ER_SERVER_SHUTDOWN:        // 1053
    case CR_SERVER_GONE_ERROR:      // 2006
    case CR_SERVER_LOST:            // 2013
    case CR_SERVER_LOST_EXTENDED:   // 2055
        return true;
    default:
        return false;
    }
}

// How one run ended, with the failure that ended it.
struct RunResult {
    TransactionOutcome outcome = TransactionOutcome::RolledBack;
    unsigned failure = 0;
    QString failureText;
    // COMMIT was sent and its answer never came.
    bool commitLost() const
    {
        return outcome == TransactionOutcome::CommitFailed && IsLostConnection(failure);
    }
};

// One run of a unit; a friend of Session for the reconnection switch and the error.
class TransactionAttempt {
public:
    static RunResult Run(Session& session, const std::function<bool(Session&)>& unit, bool readCommitted)
    {
        RunResult run;
        if (!session.m_open) {
            // Nothing ran, so there is nothing to run again.
            run.failureText = session.m_error;
            return run;
        }
        // Only this run's failures decide what happens next: an error kept from an earlier
        // run must not make a unit that refused for its own reason look retryable.
        SetError(session, QString(), 0);
        // A silent reconnection in the middle would run the rest of the unit with autocommit
        // on and lose what came before: within a transaction a lost connection is a failure.
        SetReconnect(session, false);
        const bool isolated =
            !readCommitted || session.Execute(QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED"));
        if (isolated && session.SetAutocommit(false)) {
            if (unit(session))
                run.outcome =
                    session.Commit() ? TransactionOutcome::Committed : TransactionOutcome::CommitFailed;
        }
        // Keep the reason of the failure, not what the rollback may add to it.
        run.failureText = session.m_error;
        run.failure = session.m_errno;
        if (run.outcome != TransactionOutcome::Committed)
            session.Rollback();
        SetReconnect(session, true);
        // After a lost connection this reconnects to the same server, or fails quietly.
        if (!IsRetryableError(run.failure) || run.outcome == TransactionOutcome::Committed)
            session.SetAutocommit(true);
        if (run.outcome == TransactionOutcome::Committed)
            SetError(session, QString(), 0);
        else
            SetError(session, run.failureText, run.failure);
        return run;
    }

    static void SetError(Session& session, const QString& text, unsigned number)
    {
        session.m_error = text;
        session.m_errno = number;
    }

private:
    static void SetReconnect(Session& session, bool on)
    {
        my_bool value = on ? 1 : 0;
        if (session.m_mysql)
            mysql_options(session.m_mysql, MYSQL_OPT_RECONNECT, &value);
    }
};

namespace {

// Before run n: (n−1) × backoffMs plus a random part as large, so that two transactions
// that collided do not collide again in step.
void Backoff(const RetryPolicy& policy, int attempt)
{
    const int wait = std::min((attempt - 1) * policy.backoffMs, policy.maxBackoffMs);
    if (wait > 0)
        QThread::msleep(static_cast<unsigned long>(wait + QRandomGenerator::global()->bounded(wait + 1)));
}

}  // namespace

TransactionOutcome RunTransaction(Session& session, const std::function<bool(Session&)>& unit,
                                  const RetryPolicy& policy)
{
    RunResult run = TransactionAttempt::Run(session, unit, policy.readCommitted);
    // A run whose commit may have landed, not settled by a check or a later commit: its lost
    // connection is what the caller is told about, not a failed reconnection after it.
    std::optional<RunResult> unsettled;
    const auto unknown = [&session](const RunResult& lost) {
        TransactionAttempt::SetError(session, lost.failureText, lost.failure);
        return TransactionOutcome::OutcomeUnknown;
    };
    int conflicts = 0;  // runs ended by a conflict, and by anything else
    int others = 0;
    for (int attempt = 2;; ++attempt) {
        if (run.outcome == TransactionOutcome::Committed)
            return run.outcome;
        bool reconnected = false;
        bool checked = false;
        if (run.commitLost()) {
            if (!policy.checkLostCommit) {
                unsettled = run;
            } else {
                qCDebug(lcDb).noquote() << QStringLiteral("answer to COMMIT lost (%1: %2); reading back")
                                               .arg(run.failure)
                                               .arg(run.failureText);
                // When no server answers any more, the session's text says why the connect failed.
                if (!session.Reconnect())
                    return unknown(run);
                reconnected = true;
                checked = true;
                // The new connection may be on another node of a cluster, which may not yet
                // have applied what the lost COMMIT committed: a stale read would decide a rerun.
                session.SetCausalReads(true);
                const CommitCheck found = policy.checkLostCommit(session);
                session.SetCausalReads(false);
                switch (found) {
                case CommitCheck::Applied:
                    TransactionAttempt::SetError(session, QString(), 0);
                    return TransactionOutcome::Committed;
                case CommitCheck::Unknown:
                    return unknown(run);
                case CommitCheck::NotApplied:
                    TransactionAttempt::SetError(session, run.failureText, run.failure);
                    break;
                }
            }
        }
        const bool conflict = !IsRetryableError(run.failure) && policy.alsoConflict &&
                              policy.alsoConflict(run.failure, run.failureText);
        if (!IsRetryableError(run.failure) && !conflict)
            break;
        const bool byConflict = conflict || ReasonOf(run.failure) == RetryReason::Conflict;
        if (byConflict ? ++conflicts >= policy.conflictAttempts : ++others >= policy.attempts)
            break;
        RetryNotice notice;
        notice.attempt = attempt;
        notice.reason = conflict ? RetryReason::Conflict : ReasonOf(run.failure);
        notice.serverText = run.failureText;
        notice.commitUnknown = run.commitLost() && !checked;
        Backoff(policy, attempt);
        if (notice.reason != RetryReason::Conflict && !reconnected) {
            // When no server answers any more (and the user gives up), the session's text says
            // why the last connect failed.
            if (!session.Reconnect())
                break;
            reconnected = true;
        }
        notice.reconnected = reconnected;
        notice.endpoint = session.Endpoint();
        qCDebug(lcDb).noquote() << QStringLiteral("transaction failed (%1: %2); run %3 on %4")
                                       .arg(run.failure)
                                       .arg(notice.serverText)
                                       .arg(attempt)
                                       .arg(notice.endpoint);
        if (policy.onRetry)
            policy.onRetry(notice);
        run = TransactionAttempt::Run(session, unit, policy.readCommitted);
    }
    return unsettled ? unknown(*unsettled) : run.outcome;
}

}  // namespace db
