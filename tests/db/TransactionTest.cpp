#include <QTcpServer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "db/Session.h"
#include "db/SqlText.h"
#include "support/FaultProxy.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using namespace db;
using platform::ScriptedPrompter;

namespace {

QString ConnectionId(Session& session)
{
    Result r = session.Query(QStringLiteral("SELECT CONNECTION_ID()"));
    return r.Next() ? r.Value(0) : QString();
}

// Waits (bounded) until the other transaction's statement on row 1 is under way: an update
// of one row by its key that is still running after its start is waiting for the row's lock.
// (The server's table of waiting transactions turned out to lag behind here now and then.)
bool OtherWaitsForRowOne()
{
    for (int i = 0; i < 1200; ++i) {
        if (testsupport::AdminScalar(QStringLiteral(
                "SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                "WHERE DB=DATABASE() AND INFO = 'UPDATE dl SET v=''other'' WHERE id=1'")) == QStringLiteral("1"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

}  // namespace

TEST(Transaction, ADeadlockVictimRunsAgainFromTheStart)
{
    testsupport::AdminExec(QStringLiteral(
        "DROP TABLE IF EXISTS dl; CREATE TABLE dl (id INT PRIMARY KEY, v TEXT);"
        "INSERT INTO dl SELECT seq, '' FROM seq_1_to_50"));
    // A heavier transaction elsewhere holds rows 2…50; the unit takes row 1 and then wants
    // row 2 while the other wants row 1: the server picks the lighter unit as the victim. The
    // other transaction lives on its own thread with its own session from start to end.
    std::atomic<bool> otherReady{false};
    std::atomic<bool> otherGo{false};
    std::atomic<bool> otherDone{false};
    std::thread blocker([&] {
        Session other(testsupport::TestDatabase());
        const bool held = other.Open() && other.Execute(QStringLiteral("BEGIN")) &&
                          other.Execute(QStringLiteral("UPDATE dl SET v='other' WHERE id>=2"));
        otherReady = true;
        if (!held)
            return;
        while (!otherGo)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        other.Execute(QStringLiteral("UPDATE dl SET v='other' WHERE id=1"));
        otherDone = other.Execute(QStringLiteral("COMMIT"));
    });
    while (!otherReady)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    int runs = 0;
    QList<RetryNotice> notices;
    RetryPolicy policy;
    policy.onRetry = [&](const RetryNotice& n) { notices << n; };
    const TransactionOutcome outcome = RunTransaction(session, [&](Session& s) {
        ++runs;
        if (!s.Execute(QStringLiteral("UPDATE dl SET v='unit' WHERE id=1")))
            return false;
        if (runs == 1) {
            otherGo = true;
            if (!OtherWaitsForRowOne())
                return false;
        }
        return s.Execute(QStringLiteral("UPDATE dl SET v='unit' WHERE id=2"));
    }, policy);
    otherGo = true;  // however the unit ended, the other transaction finishes
    blocker.join();

    EXPECT_EQ(outcome, TransactionOutcome::Committed) << session.ErrorText().toStdString();
    EXPECT_TRUE(otherDone);
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.at(0).reason, RetryReason::Conflict);
    EXPECT_FALSE(notices.at(0).reconnected);
    EXPECT_TRUE(notices.at(0).serverText.startsWith(QStringLiteral("Deadlock found")));
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM dl WHERE id<=3")),
              QStringLiteral("unit,unit,other"));
}

TEST(Transaction, LostConnectionReconnectsAndRerunsButOtherFailuresDoNot)
{
    testsupport::AdminExec(QStringLiteral("DROP TABLE IF EXISTS lc; CREATE TABLE lc (id INT AUTO_INCREMENT PRIMARY KEY, k TEXT)"));
    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());

    // Killed before the commit: the first run's rows are gone with it, the rerun's stay.
    int runs = 0;
    QList<RetryNotice> notices;
    RetryPolicy policy;
    policy.onRetry = [&](const RetryNotice& n) { notices << n; };
    TransactionOutcome outcome = RunTransaction(session, [&](Session& s) {
        ++runs;
        if (!s.Execute(QStringLiteral("DELETE FROM lc WHERE k='a'"))
            || !s.Execute(QStringLiteral("INSERT INTO lc (k) VALUES ('a'),('a')")))
            return false;
        if (runs == 1)
            testsupport::AdminExec(QStringLiteral("KILL %1").arg(ConnectionId(s)));
        return true;
    }, policy);
    EXPECT_EQ(outcome, TransactionOutcome::Committed) << session.ErrorText().toStdString();
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.at(0).reason, RetryReason::ConnectionLost);
    EXPECT_TRUE(notices.at(0).reconnected);
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT COUNT(*) FROM lc WHERE k='a'")), QStringLiteral("2"));

    // Killed on every run: the bound ends it, and the session's text is the server's. The
    // client cannot tell whether the last COMMIT landed, so it does not claim it failed.
    runs = 0;
    policy.attempts = 3;
    outcome = RunTransaction(session, [&](Session& s) {
        ++runs;
        s.Execute(QStringLiteral("INSERT INTO lc (k) VALUES ('b')"));
        testsupport::AdminExec(QStringLiteral("KILL %1").arg(ConnectionId(s)));
        return true;
    }, policy);
    EXPECT_EQ(outcome, TransactionOutcome::OutcomeUnknown);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(IsRetryableError(session.ErrorNumber())) << session.ErrorNumber();
    EXPECT_FALSE(session.ErrorText().isEmpty());
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT COUNT(*) FROM lc WHERE k='b'")), QStringLiteral("0"));

    // A refused statement is not a reason to try again.
    runs = 0;
    outcome = RunTransaction(session, [&](Session& s) {
        ++runs;
        return s.Execute(QStringLiteral("INSERT INTO lc (id, k) VALUES (100, 'c'),(100, 'c')"));
    }, policy);
    EXPECT_EQ(outcome, TransactionOutcome::RolledBack);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(session.ErrorText().startsWith(QStringLiteral("Duplicate entry '100'")));
}

TEST(Transaction, SessionMovesOnToTheNextHostThatAnswersBeforeAsking)
{
    QTcpServer closed;  // a port where nothing answers
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 deadPort = closed.serverPort();
    closed.close();

    ScriptedPrompter prompts;
    ConnectionSettings s = testsupport::TestDatabase();
    s.hosts = {HostPort{QStringLiteral("127.0.0.1"), deadPort}, HostPort{s.host, s.port}};
    Session session(s);
    ASSERT_TRUE(session.Open()) << session.ErrorText().toStdString() << prompts.Texts().join(u'|').toStdString();
    EXPECT_EQ(prompts.Count(), 0);
    EXPECT_EQ(session.Endpoint(), QStringLiteral("%1:%2").arg(s.host).arg(s.port));

    // A node that dies just after the handshake, before the session is set up, is passed by too.
    testsupport::FaultProxy dying;
    dying.CutBefore(testsupport::FaultProxy::StartsWith(QStringLiteral("SET NAMES")));
    ConnectionSettings viaDying = s;
    viaDying.hosts = {HostPort{QStringLiteral("127.0.0.1"), dying.Port()}, HostPort{s.host, s.port}};
    Session second(viaDying);
    ASSERT_TRUE(second.Open()) << second.ErrorText().toStdString() << prompts.Texts().join(u'|').toStdString();
    EXPECT_EQ(dying.Fired(), 1);
    EXPECT_EQ(prompts.Count(), 0);
    EXPECT_EQ(second.Endpoint(), QStringLiteral("%1:%2").arg(s.host).arg(s.port));

    // Only when no host answers is the user asked.
    s.hosts = {HostPort{QStringLiteral("127.0.0.1"), deadPort}, HostPort{QStringLiteral("127.0.0.1"), deadPort}};
    prompts.AnswerNo();
    Session none(s);
    EXPECT_FALSE(none.Open());
    EXPECT_EQ(prompts.Count(), 1);
}

// A failure the unit names a conflict of its own is rerun as a deadlock is; any other duplicate
// still ends the unit at once.
TEST(Transaction, AFailureTheUnitCallsAConflictRunsAgain)
{
    testsupport::AdminExec(QStringLiteral(
        "DROP TABLE IF EXISTS dup; CREATE TABLE dup (id INT PRIMARY KEY, name VARCHAR(10) UNIQUE);"
        "INSERT INTO dup VALUES (1, 'a')"));
    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    for (const bool named : {true, false}) {
        int runs = 0;
        QList<RetryReason> reasons;
        RetryPolicy policy;
        policy.backoffMs = 0;
        policy.onRetry = [&](const RetryNotice& notice) { reasons << notice.reason; };
        if (named)
            policy.alsoConflict = [](unsigned number, const QString& text) {
                return number == 1062 && text.contains(QLatin1String("PRIMARY'"));
            };
        // The first run draws a key that is taken, the second a free one.
        const TransactionOutcome outcome = RunTransaction(session, [&](Session& s) {
            ++runs;
            return s.Execute(QStringLiteral("INSERT INTO dup VALUES (%1, 'b')").arg(runs == 1 ? 1 : 2));
        }, policy);
        if (named) {
            EXPECT_EQ(outcome, TransactionOutcome::Committed);
            EXPECT_EQ(runs, 2);
            EXPECT_EQ(reasons, QList<RetryReason>{RetryReason::Conflict});
            EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM dup")),
                      QStringLiteral("1,2"));
            testsupport::AdminExec(QStringLiteral("DELETE FROM dup WHERE id=2"));
        } else {
            EXPECT_EQ(outcome, TransactionOutcome::RolledBack);
            EXPECT_EQ(runs, 1);
            EXPECT_TRUE(reasons.isEmpty());
            EXPECT_EQ(session.ErrorNumber(), 1062u);
        }
    }
    testsupport::AdminExec(QStringLiteral("DROP TABLE dup"));
}

// Conflicts come in bursts when many write at once while a node dies: they are rerun past the
// bound for lost connections, up to a bound of their own.
TEST(Transaction, ConflictsHaveABoundOfTheirOwn)
{
    testsupport::AdminExec(QStringLiteral(
        "DROP TABLE IF EXISTS burst; CREATE TABLE burst (id INT PRIMARY KEY); INSERT INTO burst VALUES (1)"));
    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    RetryPolicy policy;
    policy.backoffMs = 0;
    policy.alsoConflict = [](unsigned number, const QString&) { return number == 1062; };
    struct Case {
        int clashes;  // runs that draw the taken key before a free one
        TransactionOutcome outcome;
        int runs;
    };
    for (const Case& c : {Case{8, TransactionOutcome::Committed, 9}, Case{100, TransactionOutcome::RolledBack, 12}}) {
        int runs = 0;
        const TransactionOutcome outcome = RunTransaction(session, [&](Session& s) {
            ++runs;
            return s.Execute(QStringLiteral("INSERT INTO burst VALUES (%1)").arg(runs <= c.clashes ? 1 : 2));
        }, policy);
        EXPECT_EQ(outcome, c.outcome) << c.clashes;
        EXPECT_EQ(runs, c.runs) << c.clashes;
        EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT COUNT(*) FROM burst")),
                  c.outcome == TransactionOutcome::Committed ? QStringLiteral("2") : QStringLiteral("1"));
        testsupport::AdminExec(QStringLiteral("DELETE FROM burst WHERE id=2"));
    }
    testsupport::AdminExec(QStringLiteral("DROP TABLE burst"));
}
