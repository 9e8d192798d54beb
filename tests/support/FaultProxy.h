#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "db/ConnectionSettings.h"
#include "support/ScriptedPrompter.h"

namespace testsupport {

// A TCP proxy on 127.0.0.1 between the program and the test server that passes everything on
// and, on command, breaks the connection at a chosen statement: the faults of a county's
// network, made exact. It reads enough of the MySQL protocol (compressed or not; no TLS) to
// see each COM_QUERY the client sends. Each fault is armed for the next statement that
// matches, on any connection, and fires once.
//
// Runs its own threads, so the code under test may block the test's thread meanwhile.
class FaultProxy {
public:
    // Which statements a fault waits for: the statement's bytes (in the session's charset).
    using Matcher = std::function<bool(const QByteArray& statement)>;
    // Statements whose text starts with `prefix` (ASCII, case ignored, leading blanks skipped).
    static Matcher StartsWith(const QString& prefix);

    // Forwards to `server` (its host and port).
    explicit FaultProxy(const db::ConnectionSettings& server);
    FaultProxy();  // the test database
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    quint16 Port() const { return m_port; }
    // `server` with the proxy's host and port: a session made with these goes through it.
    db::ConnectionSettings Settings() const;

    // The statement is not passed on; both sides of its connection are closed. The server
    // never sees it (a connection cut before COMMIT: the server rolls back).
    void CutBefore(const Matcher& match, int skip = 0);
    // The statement goes to the server, its answer is awaited and dropped, and both sides are
    // closed: the server has done it (a COMMIT has committed) while the client sees 2013.
    void LoseAnswerTo(const Matcher& match, int skip = 0);
    // The first `keepBytes` of the answer reach the client, then both sides are closed (a
    // stream broken off halfway).
    void CutAnswerTo(const Matcher& match, qint64 keepBytes, int skip = 0);
    // The answer is held back `delayMs` before it is passed on.
    void DelayAnswerTo(const Matcher& match, int delayMs, int skip = 0);
    // The fault of a pulled cable: the statement goes to the server, which does it, and its
    // answer never reaches the client, which notices only at its read_timeout. The server's
    // side of the connection stays open meanwhile and after (a transaction under way stays
    // open on the server until its own bounds end it); other connections go on working.
    void HoldAnswerTo(const Matcher& match, int skip = 0);
    void HoldCommitAnswer() { HoldAnswerTo(StartsWith(QStringLiteral("COMMIT"))); }
    // Closes the server's side of every connection whose answer is held: the dead desk's
    // connection is gone at last.
    void CloseHeld();
    // Shorthands for the usual case: the next COMMIT.
    void CutBeforeCommit() { CutBefore(StartsWith(QStringLiteral("COMMIT"))); }
    void LoseCommitAnswer() { LoseAnswerTo(StartsWith(QStringLiteral("COMMIT"))); }

    // While on, new connections are closed as soon as they come: the server is out of reach.
    void RefuseNewConnections(bool on) { m_refusing = on; }
    // From the moment the next fault fires, the next `connections` new connections are
    // refused: the server goes away with the answer (long enough for one retry question).
    void RefuseAfterNextFault(int connections = 1) { m_refuseAfterFault = connections; }
    // Refuses nothing any more: what an earlier case left armed or unused ends here.
    void ResetRefusals()
    {
        m_refusing = false;
        m_refuseAfterFault = 0;
        m_refuseLeft = 0;
    }

    // Faults that have fired, and those still armed.
    int Fired() const;
    int Armed() const;
    void Disarm();
    // Every statement seen since the proxy started (or since ClearStatements), in order.
    QList<QByteArray> Statements() const;
    void ClearStatements();

    struct Rule;
    struct Link;

private:
    void Arm(const Matcher& match, int kind, qint64 amount, int skip);
    void AcceptLoop();
    void Serve(const std::shared_ptr<Link>& link);
    // Passes on the client's complete frames, firing the faults their statements meet; false
    // when the link is to close.
    bool PassClientFrames(Link& link);
    // The armed fault for this statement, if any (removed from the list as it fires).
    bool TakeFault(const QByteArray& statement, Rule* fired);

    db::ConnectionSettings m_server;
    quint16 m_port = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};  // written once on shutdown: wakes every thread's poll
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refusing{false};
    std::atomic<int> m_refuseAfterFault{0};
    std::atomic<int> m_refuseLeft{0};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<Rule> m_rules;
    int m_fired = 0;
    QList<QByteArray> m_statements;
    std::vector<std::thread> m_threads;
    std::vector<int> m_heldServers;  // server sides of held connections, left open
    std::vector<int> m_holding;      // server sides of links whose client still waits
};

// While alive, the process-wide settings (those the windows' sessions use) point at `proxy`;
// testsupport::TestDatabase() keeps it so. The test's own admin sessions go straight to the
// server.
// One way a connection breaks at a unit's COMMIT, for the tables of cases that go through the
// program's units.
struct CommitBreak {
    const char* what;
    bool answerLost;  // the server commits and the answer is lost; else cut before the COMMIT
    bool serverGone;  // and no server answers afterwards: the retry question is answered No
};
// Cut before COMMIT, COMMIT answer lost, answer lost with the server gone.
const std::vector<CommitBreak>& CommitBreaks();
// Arms `proxy` for the next COMMIT and scripts the answer to the retry question.
void Arm(FaultProxy& proxy, const CommitBreak& how, platform::ScriptedPrompter& prompts);

// The prompts of a unit whose COMMIT answer was lost with the server gone: the retry question,
// then one message that starts with `head` and ends with `tail` (the server's text between).
::testing::AssertionResult RetryThenMessage(const QStringList& prompts, const QString& head,
                                            const QString& tail);

class ProxiedSettings {
public:
    explicit ProxiedSettings(const FaultProxy& proxy);
    ~ProxiedSettings();
    ProxiedSettings(const ProxiedSettings&) = delete;
    ProxiedSettings& operator=(const ProxiedSettings&) = delete;
};

}  // namespace testsupport
