#pragma once

#include <QString>
#include <functional>

namespace db {

class Session;

// How a unit of statements run in one transaction ended. OutcomeUnknown: the connection was
// lost while COMMIT was under way, so the server may or may not have committed, and nothing
// settled it afterwards (no check, or the check could not tell, or no rerun committed).
enum class TransactionOutcome { Committed, RolledBack, CommitFailed, OutcomeUnknown };

// What a unit finds when, after the answer to its COMMIT was lost, it reads back on a fresh
// connection what it was to change.
enum class CommitCheck { Applied, NotApplied, Unknown };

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
    // The failure was the lost answer to COMMIT: the run may have been committed (the rerun
    // then does its work again) rather than rolled back.
    bool commitUnknown = false;
};

struct RetryPolicy {
    // Runs in all, the first included, while they end in lost connections or nodes that are
    // not ready; 1 means never again.
    int attempts = 6;
    // The same bound for runs that end in a conflict (deadlock, certification failure): these
    // are brief, and come in bursts when many write at once while the cluster changes, so
    // they have a bound of their own.
    int conflictAttempts = 12;
    int backoffMs = 100;      // before run n: (n−1) × backoffMs plus a random part as large,
    int maxBackoffMs = 1000;  // the first part at most this
    // Called on the session's thread before each rerun (e.g. to say so in a log).
    std::function<void(const RetryNotice&)> onRetry;
    // Set by a unit that is not idempotent (or must report truthfully): called on the session
    // after a reconnect when COMMIT failed with a lost connection (IsLostConnection).
    // Applied -> the outcome is Committed, no rerun; NotApplied -> rerun as usual (or the
    // failure if no run is left); Unknown (or the reconnect fails) -> OutcomeUnknown, no rerun.
    // When unset, the unit declares itself idempotent and is rerun.
    std::function<CommitCheck(Session&)> checkLostCommit;
    // Set by a unit that knows a failure the server does not count as a conflict to be one for
    // it all the same (e.g. a clash of the server's own row counter on a cluster): the unit is
    // then rerun as after a deadlock. Given the failing statement's error number and text.
    std::function<bool(unsigned errorNumber, const QString& serverText)> alsoConflict;
    // Every run at READ COMMITTED: no gap locks, so units that touch disjoint rows of one table
    // (schools reporting at once) never deadlock; a unit that needs rows of its own kept apart
    // locks a row that stands for them first.
    bool readCommitted = false;

    static RetryPolicy Once();
};

// Whether a failure with this client or server error number is worth a rerun from the start:
// the server has rolled the transaction back (deadlock, certification failure) or the
// connection is gone (the rollback is then the server's or the cluster's).
bool IsRetryableError(unsigned errorNumber);

// Whether the connection went away with this error (2013, 2006, 2055, 1927, 1053): a statement
// under way when it happened may or may not have taken effect.
bool IsLostConnection(unsigned errorNumber);

// Runs `unit` on `session` (open) as one transaction: autocommit off, the unit's statements,
// commit when it returns true, rollback when it returns false or a statement or the commit
// fails; autocommit on again. A lost connection inside the unit is a failure, never a silent
// reconnection halfway.
//
// When the run's own failure is retryable (IsRetryableError of the error of the statement that
// failed in this run, never one left over from an earlier run) the transaction is rolled back,
// the session reconnects if its connection is gone (to the next configured node first), and
// the unit runs again from the start, up to policy.attempts runs in all (conflicts count
// apart, up to policy.conflictAttempts). A unit that fails
// for a reason of its own (no failed statement) is not rerun.
//
// A connection lost at COMMIT leaves unknown whether the commit landed. With
// policy.checkLostCommit the unit settles it (see there). Without it the unit is rerun; when
// no later run commits, the outcome is OutcomeUnknown, never RolledBack or CommitFailed, since
// the earlier commit may have landed. On failure session.ErrorText() holds the server's text.
//
// A unit without a check must be rerunnable: it reads only its own copies of what it writes
// (its snapshot, taken before the call), and it replaces rows rather than adding to them. A
// unit that shows its own failures should stay quiet about retryable ones (IsRetryableError)
// and leave them to the caller, which sees them in the outcome. Runs on the session's thread;
// may sleep between runs.
TransactionOutcome RunTransaction(Session& session, const std::function<bool(Session&)>& unit,
                                  const RetryPolicy& policy = RetryPolicy());

}  // namespace db
