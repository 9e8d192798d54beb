/*
 * Drives RunTransaction through a FaultProxy that breaks the connection at chosen points, and
 * checks how many times the unit ran, the outcome reported and the RetryNotices handed to onRetry.
 * AddRow counts its runs and adds a row on each, so a rerun after a commit that did land would
 * show as a second row; RowIsThere serves as the checkLostCommit callback that tells the two
 * apart. Faults are armed on the proxy after the session opens, and proxy.Fired() counts how many
 * have gone off. Later tests check that session settings survive every kind of reconnection, and
 * that compressed traffic, read time-outs and half-sent result streams behave through the proxy.
 */
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "db/Session.h"
#include "db/SqlText.h"
#include "support/FaultProxy.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using namespace db;
using testsupport::AdminExec;
using testsupport::AdminScalar;
using testsupport::FaultProxy;

namespace {

// CutBeforeCommit breaks the connection before COMMIT reaches the server; CommitAnswerLost lets
// the commit land and drops only its answer, as the expected run counts show.
enum class Fault { CutBeforeCommit, CommitAnswerLost };

const char* Name(Fault f)
{
    return f == Fault::CutBeforeCommit ? "cut before COMMIT" : "COMMIT answer lost";
}

void Arm(FaultProxy& proxy, Fault f)
{
    if (f == Fault::CutBeforeCommit)
        proxy.CutBeforeCommit();
    else
        proxy.LoseCommitAnswer();
}

// A unit that is not idempotent: every run adds a row.
bool AddRow(Session& s, int* runs)
{
    // Counted before the statement runs, so a run whose INSERT fails is still counted.
    ++*runs;
    return s.Execute(QStringLiteral("INSERT INTO lost (k) VALUES ('x')"));
}

// One 'x' row means the commit landed; any other count reads as NotApplied, and a query that
// yields no row gives Unknown, which makes RunTransaction stop without rerunning.
CommitCheck RowIsThere(Session& s)
{
    Result r = s.Query(QStringLiteral("SELECT COUNT(*) FROM lost WHERE k='x'"));
    if (!r.Next())
        return CommitCheck::Unknown;
    return r.Value(0) == QStringLiteral("1") ? CommitCheck::Applied : CommitCheck::NotApplied;
}

}  // namespace

TEST(LostCommit, ACheckedUnitIsAppliedExactlyOnceWhereverTheConnectionBreaks)
{
    struct Case {
        Fault fault;
        // Cut before COMMIT: the check finds no row and the unit runs again, 2 runs. Lost answer:
        // the check finds the row, so 1 run.
        int runs;  // with a check: no rerun once the commit is found to have landed
    } cases[] = {{Fault::CutBeforeCommit, 2}, {Fault::CommitAnswerLost, 1}};
    // One proxy serves both cases, so the fault count is read as a baseline before each case
    // rather than assumed to be zero.
    FaultProxy proxy;
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.fault));
        // Recreated for each case so the final count of 1 belongs to this case alone.
        AdminExec(QStringLiteral(
            "DROP TABLE IF EXISTS lost; CREATE TABLE lost (id INT AUTO_INCREMENT PRIMARY KEY, k TEXT)"));
        Session session(proxy.Settings());
        ASSERT_TRUE(session.Open());
        const int fired = proxy.Fired();
        Arm(proxy, c.fault);
        int runs = 0;
        QList<RetryNotice> notices;
        RetryPolicy policy;
        policy.backoffMs = 0;
        policy.checkLostCommit = RowIsThere;
        policy.onRetry = [&](const RetryNotice& n) { notices << n; };
        const TransactionOutcome outcome = RunTransaction(
            session, [&](Session& s) { return AddRow(s, &runs); }, policy);
        EXPECT_EQ(outcome, TransactionOutcome::Committed) << session.ErrorText().toStdString();
        // Exactly one more fault, so the rerun, when there was one, went through unbroken.
        EXPECT_EQ(proxy.Fired(), fired + 1);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM lost")), QStringLiteral("1"));
        // A rerun after a check that found nothing starts from a known rollback.
        for (const RetryNotice& n : notices)
            EXPECT_FALSE(n.commitUnknown);
    }
}

TEST(LostCommit, WithoutACheckTheUnitIsRerunAndAnUnsettledCommitIsNeverCalledAFailure)
{
    AdminExec(QStringLiteral(
        "DROP TABLE IF EXISTS lost; CREATE TABLE lost (id INT AUTO_INCREMENT PRIMARY KEY, k TEXT)"));
    FaultProxy proxy;
    Session session(proxy.Settings());
    ASSERT_TRUE(session.Open());

    // Idempotent (replaces its row): rerun, and the retry says the commit may have landed.
    proxy.LoseCommitAnswer();
    int runs = 0;
    QList<RetryNotice> notices;
    RetryPolicy policy;
    policy.backoffMs = 0;
    policy.onRetry = [&](const RetryNotice& n) { notices << n; };
    // Deletes before it inserts, so however many runs commit, exactly one 'y' row is left.
    const auto replace = [&](Session& s) {
        ++runs;
        return s.Execute(QStringLiteral("DELETE FROM lost WHERE k='y'")) &&
               s.Execute(QStringLiteral("INSERT INTO lost (k) VALUES ('y')"));
    };
    EXPECT_EQ(RunTransaction(session, replace, policy), TransactionOutcome::Committed);
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(notices.size(), 1);
    // No checkLostCommit is set, so the retry cannot know whether the lost commit landed and says
    // so.
    EXPECT_TRUE(notices.at(0).commitUnknown);
    EXPECT_TRUE(notices.at(0).reconnected);
    EXPECT_EQ(notices.at(0).reason, RetryReason::ConnectionLost);
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM lost WHERE k='y'")), QStringLiteral("1"));

    // No run left: the outcome is unknown, not a failure, and the text is the lost connection's.
    proxy.LoseCommitAnswer();
    runs = 0;
    // Once allows a single run, so a lost commit answer ends as OutcomeUnknown rather than being
    // retried.
    EXPECT_EQ(RunTransaction(session, replace, RetryPolicy::Once()), TransactionOutcome::OutcomeUnknown);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(IsLostConnection(session.ErrorNumber())) << session.ErrorNumber();

    // No server answers after the lost answer: unknown too, told by the lost connection (not
    // by the failed reconnection after it).
    platform::ScriptedPrompter prompts;
    // Answers no to the reconnect prompt, and the proxy refuses the reconnection, so no rerun is
    // possible; the prompt must have been asked exactly once.
    prompts.AnswerNo();
    proxy.LoseCommitAnswer();
    proxy.RefuseAfterNextFault();
    runs = 0;
    EXPECT_EQ(RunTransaction(session, replace, policy), TransactionOutcome::OutcomeUnknown);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(prompts.Texts(), QStringList({ConnectRetryText()}));
    EXPECT_EQ(session.ErrorNumber(), 2013u) << session.ErrorText().toStdString();
    // Gives the session a live connection again before the last case.
    ASSERT_TRUE(session.Reconnect());

    // A check that cannot tell stops at once.
    proxy.LoseCommitAnswer();
    runs = 0;
    // A check that returns Unknown ends the transaction after one run; the row from that run is
    // there, so the count is 1.
    policy.checkLostCommit = [](Session&) { return CommitCheck::Unknown; };
    EXPECT_EQ(RunTransaction(
                  session, [&](Session& s) { return AddRow(s, &runs); }, policy),
              TransactionOutcome::OutcomeUnknown);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM lost WHERE k='x'")), QStringLiteral("1"));
}

TEST(LostCommit, ARerunIsDecidedByItsOwnFailureNotByAnEarlierOne)
{
    AdminExec(QStringLiteral(
        "DROP TABLE IF EXISTS lost; CREATE TABLE lost (id INT AUTO_INCREMENT PRIMARY KEY, k TEXT)"));
    FaultProxy proxy;
    Session session(proxy.Settings());
    ASSERT_TRUE(session.Open());
    // Only INSERTs into lost are cut, so the first run loses its connection at that statement.
    proxy.CutBefore(FaultProxy::StartsWith(QStringLiteral("INSERT INTO lost")));
    int runs = 0;
    QList<RetryNotice> notices;
    RetryPolicy policy;
    policy.backoffMs = 0;
    policy.onRetry = [&](const RetryNotice& n) { notices << n; };
    // The first run loses its connection; the second refuses for a reason of its own.
    const TransactionOutcome outcome = RunTransaction(
        session,
        [&](Session& s) {
            ++runs;
            // The second run's INSERT succeeds but runs == 2 makes the unit return false: a
            // refusal of its own, which yields RolledBack with no error number and no rows.
            return s.Execute(QStringLiteral("INSERT INTO lost (k) VALUES ('z')")) && runs == 1;
        },
        policy);
    EXPECT_EQ(outcome, TransactionOutcome::RolledBack);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(session.ErrorNumber(), 0u);
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM lost")), QStringLiteral("0"));
}

TEST(LostCommit, SessionSettingsHoldOnEveryConnection)
{
    // Three paths to a new connection: killing the server connection so the next Ping reconnects,
    // Session::Reconnect, and a rerun after a cut.
    enum class Way { LibraryReconnect, SessionReconnect, RerunAfterCut };
    FaultProxy proxy;
    for (Way way : {Way::LibraryReconnect, Way::SessionReconnect, Way::RerunAfterCut}) {
        SCOPED_TRACE(static_cast<int>(way));
        AdminExec(QStringLiteral(
            "DROP TABLE IF EXISTS lost; CREATE TABLE lost (id INT AUTO_INCREMENT PRIMARY KEY, k TEXT)"));
        Session session(proxy.Settings());
        ASSERT_TRUE(session.Open());
        ASSERT_TRUE(session.ApplySessionSetting(QStringLiteral("SET SESSION lock_wait_timeout=7")));
        ASSERT_TRUE(session.ApplySessionSetting(QStringLiteral("SET SESSION innodb_lock_wait_timeout=9")));
        ASSERT_TRUE(session.SetMultiStatements(true));
        const QString two =
            QStringLiteral("INSERT INTO lost (k) VALUES ('a'); INSERT INTO lost (k) VALUES ('b');");
        Result r = session.Query(QStringLiteral("SELECT CONNECTION_ID()"));
        ASSERT_TRUE(r.Next());
        const QString before = r.Value(0);
        // Drops the held result before the session is used for anything else.
        r = Result();
        switch (way) {
        case Way::LibraryReconnect:
            AdminExec(QStringLiteral("KILL %1").arg(before));
            session.Ping();
            break;
        case Way::SessionReconnect:
            ASSERT_TRUE(session.Reconnect());
            break;
        case Way::RerunAfterCut: {
            // The unit itself needs multi-statements: its rerun on a new connection too.
            proxy.CutBeforeCommit();
            RetryPolicy policy;
            policy.backoffMs = 0;
            ASSERT_EQ(RunTransaction(
                          session, [&](Session& s) { return s.Execute(two); }, policy),
                      TransactionOutcome::Committed)
                << session.ErrorText().toStdString();
            // Clears the unit's rows so the count of 2 checked below comes only from the Execute
            // after the reconnection.
            AdminExec(QStringLiteral("DELETE FROM lost"));
            break;
        }
        }
        r = session.Query(
            QStringLiteral("SELECT CONNECTION_ID(), @@lock_wait_timeout, @@innodb_lock_wait_timeout, "
                           "@@character_set_client"));
        ASSERT_TRUE(r.Next()) << session.ErrorText().toStdString();
        EXPECT_NE(r.Value(0), before);
        // mid(1) skips the connection id; the timeouts set above and the gbk character set must
        // hold on the new connection.
        EXPECT_EQ(r.Row().mid(1), QStringList({"7", "9", "gbk"}));
        r = Result();
        EXPECT_TRUE(session.Execute(two)) << session.ErrorText().toStdString();
        EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM lost")), QStringLiteral("2"));
        // Switched off, it stays off across a reconnection as well.
        ASSERT_TRUE(session.SetMultiStatements(false));
        ASSERT_TRUE(session.Reconnect());
        EXPECT_FALSE(session.Execute(two));
    }
}

TEST(LostCommit, ProxyPassesCompressedTrafficAndBreaksItWhereTold)
{
    FaultProxy proxy;
    db::ConnectionSettings s = proxy.Settings();
    // One second, so the 2500 ms delay below outlasts it; the elapsed time under 2400 ms shows the
    // time-out ended the wait.
    s.readTimeoutSeconds = 1;
    Session session(s);
    ASSERT_TRUE(session.Open());
    Result r = session.Query(QStringLiteral("SHOW STATUS LIKE 'Compression'"));
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.Value(1), QStringLiteral("ON"));

    // A statement large enough to be sent compressed is seen whole and passes unchanged.
    const QString big = QStringLiteral("SELECT LENGTH('%1') AS n").arg(QString(200000, u'甲'));
    r = session.Query(big);
    ASSERT_TRUE(r.Next()) << session.ErrorText().toStdString();
    EXPECT_EQ(r.Value(0), QStringLiteral("400000"));
    EXPECT_TRUE(proxy.Statements().last().startsWith("SELECT LENGTH('"));
    // Each character takes 3 bytes in UTF-8 and 2 in GBK, so the proxy's copy is 200000 bytes
    // shorter than the UTF-8 form.
    EXPECT_EQ(proxy.Statements().last().size(), big.toUtf8().size() - 200000);  // GBK: 2 bytes a character

    // An answer held back beyond the read time-out ends the statement as a lost connection.
    proxy.DelayAnswerTo(FaultProxy::StartsWith(QStringLiteral("SELECT 'slow'")), 2500);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(session.Execute(QStringLiteral("SELECT 'slow'")));
    EXPECT_TRUE(IsLostConnection(session.ErrorNumber())) << session.ErrorNumber();
    EXPECT_LT(clock.elapsed(), 2400);

    // A stream broken off halfway is seen as broken, not as a short result.
    proxy.CutAnswerTo(FaultProxy::StartsWith(QStringLiteral("SELECT seq")), 3000);
    r = session.QueryStreamed(
        db::Format(session, QStringLiteral("SELECT seq, REPEAT('x', 100) FROM seq_1_to_100000"), {}));
    qint64 rows = 0;
    while (r.Next())
        ++rows;
    // The stream must report failure; a short row count alone could pass for a complete small
    // result.
    EXPECT_TRUE(session.StreamFailed());
    EXPECT_LT(rows, 100000);
    // Two faults fired, the delay and the cut.
    EXPECT_EQ(proxy.Fired(), 2);
}
