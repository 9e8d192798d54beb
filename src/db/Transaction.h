#pragma once

#include <QString>
#include <functional>

namespace db {

class Session;

// How a unit of statements run in one transaction ended.
enum class TransactionOutcome { Committed, RolledBack, CommitFailed };

// Why a unit is run again.
enum class RetryReason {
    Conflict,        // deadlock, or a cluster's certification failure at commit (1213)
    ConnectionLost,  // the server went away or the connection was killed during the unit
    NodeNotReady,    // the node left the cluster's primary component
};

// Handed to RetryPolicy::onRetry before each rerun.
struct RetryNotice {
    int attempt = 2;        // the run about to start (2 for the first rerun)
    RetryReason reason = RetryReason::Conflict;
    QString serverText;     // the failure that caused the rerun, unchanged
    QString endpoint;       // "host:port" the rerun goes to
    bool reconnected = false;  // the session moved to a new connection (maybe another node)
};

struct RetryPolicy {
    int attempts = 6;     // runs in all, the first included; 1 means never again
    int backoffMs = 100;  // before run n: (n−1) × backoffMs plus a random part as large
    // Called on the session's thread before each rerun (e.g. to say so in a log).
    std::function<void(const RetryNotice&)> onRetry;

    static RetryPolicy Once();
};

// Whether a failure with this client or server error number is worth a rerun from the start:
// the server has rolled the transaction back (deadlock, certification failure) or the
// connection is gone (the rollback is then the server's or the cluster's).
bool IsRetryableError(unsigned errorNumber);

// Runs `unit` on `session` (open) as one transaction: autocommit off, the unit's statements,
// commit when it returns true, rollback when it returns false or a statement or the commit
// fails; autocommit on again. A lost connection inside the unit is a failure, never a silent
// reconnection halfway.
//
// When the failure is retryable (IsRetryableError of session.ErrorNumber()) the transaction
// is rolled back, the session reconnects if its connection is gone (to the next configured
// node first), and the unit runs again from the start, up to policy.attempts runs in all.
// The result is that of the last run; on failure session.ErrorText() holds the server's text.
//
// The unit must be rerunnable: it reads only its own copies of what it writes (its snapshot,
// taken before the call), and it replaces rows rather than adding to them, since a connection
// lost at COMMIT leaves unknown whether the commit landed. A unit that shows its own failures
// should stay quiet about retryable ones (IsRetryableError) and leave them to the caller,
// which sees them in the outcome. Runs on the session's thread; may sleep between runs.
TransactionOutcome RunTransaction(Session& session, const std::function<bool(Session&)>& unit,
                                  const RetryPolicy& policy = RetryPolicy());

}  // namespace db
