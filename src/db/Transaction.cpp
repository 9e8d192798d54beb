#include "db/Transaction.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <QRandomGenerator>
#include <QThread>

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
    return policy;
}

bool IsRetryableError(unsigned errorNumber)
{
    switch (errorNumber) {
    case ER_LOCK_DEADLOCK:          // 1213: deadlock; also Galera's certification failure
    case ER_UNKNOWN_COM_ERROR:      // 1047: "WSREP has not yet prepared node for application use"
    case kConnectionKilled:         // 1927
    case ER_SERVER_SHUTDOWN:        // 1053
    case CR_SERVER_GONE_ERROR:      // 2006
    case CR_SERVER_LOST:            // 2013
    case CR_SERVER_LOST_EXTENDED:   // 2055
    case CR_CONNECTION_ERROR:       // 2002
    case CR_CONN_HOST_ERROR:        // 2003
        return true;
    default:
        return false;
    }
}

// One run of a unit; a friend of Session for the reconnection switch and the error.
class TransactionAttempt {
public:
    static TransactionOutcome Run(Session& session, const std::function<bool(Session&)>& unit)
    {
        TransactionOutcome outcome = TransactionOutcome::RolledBack;
        if (!session.m_open)
            return outcome;
        // A silent reconnection in the middle would run the rest of the unit with autocommit
        // on and lose what came before: within a transaction a lost connection is a failure.
        SetReconnect(session, false);
        if (session.SetAutocommit(false)) {
            if (unit(session))
                outcome = session.Commit() ? TransactionOutcome::Committed : TransactionOutcome::CommitFailed;
        }
        // Keep the reason of the failure, not what the rollback may add to it.
        const QString error = session.m_error;
        const unsigned number = session.m_errno;
        if (outcome != TransactionOutcome::Committed)
            session.Rollback();
        SetReconnect(session, true);
        // After a lost connection this reconnects to the same server, or fails quietly.
        if (!IsRetryableError(number) || outcome == TransactionOutcome::Committed)
            session.SetAutocommit(true);
        if (outcome != TransactionOutcome::Committed) {
            session.m_error = error;
            session.m_errno = number;
        }
        return outcome;
    }

private:
    static void SetReconnect(Session& session, bool on)
    {
        my_bool value = on ? 1 : 0;
        if (session.m_mysql)
            mysql_options(session.m_mysql, MYSQL_OPT_RECONNECT, &value);
    }
};

TransactionOutcome RunTransaction(Session& session, const std::function<bool(Session&)>& unit,
                                  const RetryPolicy& policy)
{
    TransactionOutcome outcome = TransactionAttempt::Run(session, unit);
    for (int attempt = 2; attempt <= policy.attempts; ++attempt) {
        if (outcome == TransactionOutcome::Committed || !IsRetryableError(session.ErrorNumber()))
            break;
        RetryNotice notice;
        notice.attempt = attempt;
        notice.reason = ReasonOf(session.ErrorNumber());
        notice.serverText = session.ErrorText();
        const unsigned failure = session.ErrorNumber();
        // Two transactions that collided would collide again if rerun in step.
        const int wait = (attempt - 1) * policy.backoffMs;
        if (wait > 0)
            QThread::msleep(static_cast<unsigned long>(wait + QRandomGenerator::global()->bounded(wait + 1)));
        if (notice.reason != RetryReason::Conflict) {
            // When no server answers any more (and the user gives up), the session's text says
            // why the last connect failed.
            if (!session.Reconnect())
                break;
            notice.reconnected = true;
        }
        notice.endpoint = session.Endpoint();
        qCDebug(lcDb).noquote() << QStringLiteral("transaction failed (%1: %2); run %3 on %4")
                                       .arg(failure).arg(notice.serverText).arg(attempt).arg(notice.endpoint);
        if (policy.onRetry)
            policy.onRetry(notice);
        outcome = TransactionAttempt::Run(session, unit);
    }
    return outcome;
}

}  // namespace db
