/*
 * Runs Session against a live test server and checks its behavior end to end. This covers opening
 * with prompts on failure, reconnection, results read as text, transactions, one connection per
 * thread, the multi-statement switch, deferred execution, the tarnwell.db debug log and bound
 * values. The retry test starts and stops its own server with the db script; the others use the
 * support helpers. Two local helpers watch from outside: a message handler collecting log lines,
 * and ProcessListWatch polling the server's process list from its own thread.
 */
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

#include "db/Session.h"
#include "db/SqlText.h"
#include "support/ScriptedPrompter.h"
#include "platform/TaskRunner.h"
#include "support/TestDatabase.h"

using namespace db;
using platform::ScriptedPrompter;

namespace {

// Listening on port 0 makes the system assign an unused loopback port, which is read back. The
// listener closes on return, so the port is only likely to stay free.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs scripts/db from the source tree with the given arguments, passing its stderr to the test
// output. Success means it finished within 120 seconds and exited with 0.
bool RunDbScript(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral(TARNWELL_SOURCE_DIR "/scripts/db")} + args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

}  // namespace

TEST(Session, EmptyPasswordFailsAtOnceWithoutAttemptOrPrompt)
{
    QTcpServer listener;  // stands where the server would be: it must see no connection
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    // The prompter is never handed to the session, yet it records the prompts shown, as the counts
    // in these tests show. A count of 0 means no question was asked.
    ScriptedPrompter prompts;
    ConnectionSettings s = testsupport::ServerSettings();
    s.port = listener.serverPort();
    s.password.clear();
    Session session(s);
    EXPECT_FALSE(session.Open());
    EXPECT_EQ(prompts.Count(), 0);
    // No connection arrives within a short wait, so Open gave up before touching the network.
    EXPECT_FALSE(listener.waitForNewConnection(300));
}

TEST(Session, RetryPromptNoFailsAndYesSucceedsOnceTheServerIsBack)
{
    // Nothing listens on this port yet, so the first Open fails to connect and asks whether to
    // retry.
    const quint16 port = FreePort();
    ConnectionSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.user = QStringLiteral("tarnwell");
    s.password = QStringLiteral("tarnwell-demo");
    s.database = QStringLiteral("tarnwell");

    {
        ScriptedPrompter prompts;
        // Answering No ends the attempt: Open returns false after exactly one question.
        prompts.AnswerNo();
        Session session(s);
        EXPECT_FALSE(session.Open());
        ASSERT_EQ(prompts.Count(), 1);
        EXPECT_EQ(prompts.Shown().at(0).caption, QStringLiteral("温馨提示"));
        EXPECT_EQ(prompts.Shown().at(0).text, QStringLiteral("网络连接失败!\n点[ 是 ]重新连接,[ 否 ]取消操作."));
        EXPECT_EQ(prompts.Shown().at(0).icon, platform::PromptIcon::Information);
    }

    // The server comes back while the question is open; Yes then connects.
    QTemporaryDir dir;
    // The script runs the private server on the free port, with its data in a temporary directory
    // removed when the test ends.
    const QStringList where = {QStringLiteral("--port"), QString::number(port), QStringLiteral("--dir"), dir.path()};
    ScriptedPrompter prompts;
    // The Yes answer starts the server, so the retry runs only once the server is up, and a single
    // question is enough.
    prompts.AnswerWith([&] { return RunDbScript(QStringList{QStringLiteral("start")} + where); });
    // The options set before the failed first attempt must still hold for the retry.
    s.readTimeoutSeconds = 1;
    Session session(s);
    const bool opened = session.Open();
    Result r = session.Query(QStringLiteral("SELECT DATABASE()"));
    const bool read = r.Next() && r.Value(0) == QStringLiteral("tarnwell");
    // The test expects the session's connection to use compression.
    r = session.Query(QStringLiteral("SHOW STATUS LIKE 'Compression'"));
    const QString compression = r.Next() ? r.Value(1) : QString();
    r = session.Query(QStringLiteral("SELECT CONNECTION_ID()"));
    const QString firstId = r.Next() ? r.Value(0) : QString();
    r = Result();
    {
        // A second session kills the first session's server connection by its id.
        Session killer(s);
        if (killer.Open())
            killer.Execute(QStringLiteral("KILL %1").arg(firstId));
    }
    // The next statement reconnects on its own, in the same character set.
    r = session.Query(QStringLiteral("SELECT CONNECTION_ID(), @@character_set_client"));
    const QString secondId = r.Next() ? r.Value(0) : QString();
    // Read from the reconnected connection, so gbk here shows the charset was set again after
    // reconnecting.
    const QString charset = r.Value(1);
    // The HEX column pins the bytes the server stored, so a wrong client charset would show as
    // other bytes.
    const QString text = QStringLiteral("乗洣");
    session.Execute(QStringLiteral("CREATE TABLE cs (a text) DEFAULT CHARSET=gbk"));
    session.Execute(Format(session, QStringLiteral("INSERT INTO cs VALUES ('%s')"), {SqlArg::Value(text)}));
    r = session.Query(QStringLiteral("SELECT a, HEX(a) FROM cs"));
    const QStringList stored = r.Next() ? r.Row() : QStringList();
    r = Result();
    // A statement that outlasts the read time-out is cut off instead of waiting on.
    const bool slowFailed = !session.Execute(QStringLiteral("SELECT SLEEP(4)"));
    // All expectations are checked after the server is stopped, so a failing one cannot leave the
    // private server running.
    session.Close();
    RunDbScript(QStringList{QStringLiteral("stop")} + where);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(read);
    // The answer that started the server is the only prompt across the open, the reconnect and the
    // timed-out statement.
    EXPECT_EQ(prompts.Count(), 1);
    EXPECT_EQ(compression, QStringLiteral("ON"));
    EXPECT_FALSE(secondId.isEmpty());
    EXPECT_NE(secondId, firstId);
    EXPECT_EQ(charset, QStringLiteral("gbk"));
    EXPECT_EQ(stored, QStringList({text, QStringLiteral("815C9BA6")}));
    EXPECT_TRUE(slowFailed);
}

TEST(Session, ACharsetThatCannotBeSetIsAFailedConnectWithItsReason)
{
    ScriptedPrompter prompts;
    ConnectionSettings s = testsupport::TestDatabase();
    s.charset = QStringLiteral("klingon");
    Session session(s);
    // Open fails, and the session is not left open.
    EXPECT_FALSE(session.Open());
    EXPECT_FALSE(session.IsOpen());
    // No retry question: asking again cannot help. The reason is shown instead.
    ASSERT_EQ(prompts.Count(), 1);
    EXPECT_TRUE(prompts.Shown().at(0).text.startsWith(QStringLiteral("数据库字符集 klingon 设置失败")))
        << prompts.Shown().at(0).text.toStdString();
    // ErrorText carries the same reason as the message shown.
    EXPECT_TRUE(session.ErrorText().startsWith(QStringLiteral("数据库字符集 klingon 设置失败")));
}

TEST(Session, ServerErrorTextIsPassedOnUnchanged)
{
    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    EXPECT_FALSE(session.Execute(QStringLiteral("SELECT * FROM 表_不存在")));
    // The server's message comes back word for word, with the table name qualified by the
    // database.
    EXPECT_EQ(session.ErrorText(),
              QStringLiteral("Table '%1.表_不存在' doesn't exist").arg(testsupport::TestDatabase().database));
    // The session stays usable after a refused statement.
    Result r = session.Query(QStringLiteral("SELECT 1"));
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.Value(0), QStringLiteral("1"));
}

TEST(Session, ResultsReadAsTextWithNullAsEmptyAndFieldNames)
{
    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    // The first row holds a NULL and a number, so the test sees how each becomes text.
    Result r = session.Query(QStringLiteral("SELECT '张三' AS 姓名, NULL AS 年级, 7 AS n UNION ALL SELECT '李四', '一年级', 8"));
    ASSERT_TRUE(r.IsValid());
    // Field names are the AS aliases as written, non-Latin ones included.
    EXPECT_EQ(r.FieldNames(), QStringList({"姓名", "年级", "n"}));
    EXPECT_EQ(r.RowCount(), 2);
    EXPECT_EQ(r.FieldCount(), 3);
    ASSERT_TRUE(r.Next());
    // NULL reads as an empty string, and the number 7 as its decimal text.
    EXPECT_EQ(r.Row(), QStringList({"张三", "", "7"}));
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.Row(), QStringList({"李四", "一年级", "8"}));
    EXPECT_FALSE(r.Next());
}

TEST(Session, TransactionRollsBackWithoutTraceAndLostConnectionLeavesTheOutcomeOpen)
{
    // Starts from an empty table. The password column is unique, so the second insert below fails
    // as a duplicate.
    testsupport::AdminExec(QStringLiteral("DELETE FROM tows_account"));
    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());

    // A failing statement in the middle: the first insert leaves no trace.
    TransactionOutcome outcome = RunTransaction(session, [](Session& s) {
        // The body returns false at the first failed statement, and RunTransaction rolls back the
        // whole unit.
        return s.Execute(QStringLiteral("INSERT INTO tows_account (account,password) VALUES('甲镇','p1')"))
               && s.Execute(QStringLiteral("INSERT INTO tows_account (account,password) VALUES('乙镇','p1')"));
    });
    EXPECT_EQ(outcome, TransactionOutcome::RolledBack);
    // ErrorText still holds the failing statement's error after the rollback.
    EXPECT_TRUE(session.ErrorText().startsWith(QStringLiteral("Duplicate entry 'p1' for key 'password'")))
        << session.ErrorText().toStdString();
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT COUNT(*) FROM tows_account")), QStringLiteral("0"));

    // The connection is killed before the commit: no reconnection may commit half a unit.
    outcome = RunTransaction(session, [](Session& s) {
        if (!s.Execute(QStringLiteral("INSERT INTO tows_account (account,password) VALUES('丙镇','p3')")))
            return false;
        Result r = s.Query(QStringLiteral("SELECT CONNECTION_ID()"));
        r.Next();
        // Killing the body's own connection through the admin path means the commit meets a lost
        // connection.
        testsupport::AdminExec(QStringLiteral("KILL %1").arg(r.Value(0)));
        return true;
    }, RetryPolicy::Once());
    // The result is OutcomeUnknown, not RolledBack, because the connection was lost at commit. The
    // zero count shows the unit was not replayed on a new connection.
    EXPECT_EQ(outcome, TransactionOutcome::OutcomeUnknown);
    EXPECT_FALSE(session.ErrorText().isEmpty());
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT COUNT(*) FROM tows_account")), QStringLiteral("0"));

    // And a good unit commits.
    ASSERT_TRUE(session.Ping());  // reconnects: the option is back on after the unit
    outcome = RunTransaction(session, [](Session& s) {
        return s.Execute(QStringLiteral("INSERT INTO tows_account (account,password) VALUES('丁镇','p4')"));
    });
    EXPECT_EQ(outcome, TransactionOutcome::Committed);
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT account FROM tows_account")), QStringLiteral("丁镇"));
}

TEST(Session, TwoTasksOnTwoThreadsUseTwoConnections)
{
    const ConnectionSettings s = testsupport::TestDatabase();
    // The latch holds each task until both have opened, so both connections exist at once and
    // cannot share one id.
    std::latch bothOpen(2);
    std::atomic<qint64> ids[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        platform::StartTask([&, i] {
            Session session(s);
            if (!session.Open()) {
                // A task that fails to open still counts down, so the other does not wait forever;
                // its id stays 0 and the test fails.
                bothOpen.count_down();
                return;
            }
            bothOpen.arrive_and_wait();  // both sessions are open at the same time
            Result r = session.Query(QStringLiteral("SELECT CONNECTION_ID()"));
            if (r.Next())
                ids[i] = r.Value(0).toLongLong();
        });
    }
    ASSERT_TRUE(platform::WaitForTasks());
    // The ids are read only after all tasks have finished.
    EXPECT_NE(ids[0].load(), 0);
    EXPECT_NE(ids[1].load(), 0);
    EXPECT_NE(ids[0].load(), ids[1].load());
}

TEST(Session, MultipleStatementsOnlyWhileSwitchedOn)
{
    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    const QString two = QStringLiteral("CREATE TABLE m1 (a text); CREATE TABLE m2 (a text);");
    // Two statements in one call are refused while multi-statements are off, as they are after
    // Open.
    EXPECT_FALSE(session.Execute(two));
    ASSERT_TRUE(session.SetMultiStatements(true));
    EXPECT_TRUE(session.Execute(two)) << session.ErrorText().toStdString();
    // Switched off again before the next call, which sends a single statement.
    ASSERT_TRUE(session.SetMultiStatements(false));
    EXPECT_TRUE(session.Execute(QStringLiteral("DROP TABLE m1,m2")));
}

TEST(Session, AffectedRowsAndStatementsCollectedLater)
{
    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    ASSERT_TRUE(session.Execute(QStringLiteral("CREATE TEMPORARY TABLE ar (a text)")));
    ASSERT_TRUE(session.Execute(QStringLiteral("INSERT INTO ar VALUES ('1'),('2'),('3')")));
    // AffectedRows gives the count of the last statement: 3 rows inserted, then 2 deleted (the
    // rows other than '2').
    EXPECT_EQ(session.AffectedRows(), 3u);
    ASSERT_TRUE(session.Execute(QStringLiteral("DELETE FROM ar WHERE a<>'2'")));
    EXPECT_EQ(session.AffectedRows(), 2u);

    // Sent now, collected later: the outcome and its count come with FinishExecute.
    ASSERT_TRUE(session.SendExecute(Format(session, QStringLiteral("INSERT INTO ar VALUES ('%s'),('%s')"),
                                           {SqlArg::Value(QStringLiteral("张")), SqlArg::Value(QStringLiteral("李"))})));
    // FinishExecute collects the outcome, and AffectedRows then reflects the 2-row insert that was
    // sent.
    EXPECT_TRUE(session.FinishExecute());
    EXPECT_EQ(session.AffectedRows(), 2u);
    ASSERT_TRUE(session.SendExecute(Format(session, QStringLiteral("DELETE FROM 表_无此表"), {})));
    // The refused delete is only reported by FinishExecute.
    EXPECT_FALSE(session.FinishExecute());
    EXPECT_TRUE(session.ErrorText().contains(QStringLiteral("表_无此表' doesn't exist")));
    Result r = session.Query(QStringLiteral("SELECT COUNT(*) FROM ar"));
    ASSERT_TRUE(r.Next());
    // One row left by the delete plus the two sent rows gives 3; the failed delete changed
    // nothing.
    EXPECT_EQ(r.Value(0), QStringLiteral("3"));
}

namespace {

// Guards g_dbLog, since the handler may be called from any thread that logs.
QMutex g_logMutex;
QStringList g_dbLog;

// Keeps only messages of category tarnwell.db and drops all others.
void CollectDbLog(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (qstrcmp(context.category, "tarnwell.db") == 0) {
        QMutexLocker lock(&g_logMutex);
        g_dbLog << text;
    }
}

}  // namespace

TEST(Session, DiagnosticLogIsOffUntilSwitchedOnAndTimesStatementsAndReconnects)
{
    const ConnectionSettings s = testsupport::TestDatabase();
    // The previous handler is restored at the end so other tests log as before.
    QtMessageHandler previous = qInstallMessageHandler(CollectDbLog);
    {
        Session quiet(s);
        ASSERT_TRUE(quiet.Open());
        quiet.Execute(QStringLiteral("SELECT 41"));
    }
    // Without a filter rule the category's debug output is off, so this session logs nothing.
    EXPECT_TRUE(g_dbLog.isEmpty()) << g_dbLog.join(u'\n').toStdString();

    // With debug on for tarnwell.db, the session logs statements, failures, connects and
    // reconnects.
    QLoggingCategory::setFilterRules(QStringLiteral("tarnwell.db.debug=true"));
    {
        Session session(s);
        ASSERT_TRUE(session.Open());
        EXPECT_TRUE(session.Execute(QStringLiteral("SELECT '乡镇', 42")));
        EXPECT_FALSE(session.Execute(QStringLiteral("SELECT * FROM 表_无")));
        Result r = session.Query(QStringLiteral("SELECT CONNECTION_ID()"));
        ASSERT_TRUE(r.Next());
        // Killing the connection makes the following Ping reconnect, which must appear as a
        // lost-and-reconnected line.
        testsupport::AdminExec(QStringLiteral("KILL %1").arg(r.Value(0)));
        session.Ping();
    }
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    const QString log = g_dbLog.join(u'\n');
    // A statement line starts with the elapsed time in ms, with three decimals, then the statement
    // text.
    const QRegularExpression timed(QStringLiteral("^[0-9]+\\.[0-9]{3} ms: SELECT '乡镇', 42$"),
                                   QRegularExpression::MultilineOption);
    EXPECT_TRUE(log.contains(timed)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("connected to 127.0.0.1:%1").arg(s.port))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("failed (Table '%1.表_无' doesn't exist): SELECT * FROM 表_无").arg(s.database)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("connection [0-9]+ lost; reconnected to 127.0.0.1"))))
        << log.toStdString();
    // No line of the log contains the password.
    EXPECT_FALSE(log.contains(s.password));
}

// What another connection of the server sees of this test program's statements while they run.
class ProcessListWatch {
public:
    // The thread opens its own session and polls until Stop. It collects the statement text of
    // every other connection that is running one.
    explicit ProcessListWatch(const ConnectionSettings& s)
        : m_thread([this, s] {
              Session watcher(s);
              if (!watcher.Open())
                  return;
              while (!m_stop) {
                  Result r = watcher.Query(QStringLiteral(
                      "SELECT INFO FROM information_schema.PROCESSLIST WHERE ID<>CONNECTION_ID() AND INFO IS NOT NULL"));
                  // The lock covers the appends; Stop reads m_seen only after join.
                  QMutexLocker lock(&m_mutex);
                  while (r.Next())
                      m_seen << r.Value(0);
              }
          })
    {
    }
    QStringList Stop()
    {
        // Stop must run before destruction, since destroying a joinable std::thread terminates the
        // program.
        m_stop = true;
        m_thread.join();
        return m_seen;
    }

private:
    std::atomic<bool> m_stop{false};
    QMutex m_mutex;
    QStringList m_seen;
    // Declared last, so the thread starts only after the flag, mutex and list it uses are built.
    std::thread m_thread;
};

TEST(Session, BoundValuesRoundTripAndNeverShowInTheLogOrTheProcessList)
{
    const ConnectionSettings s = testsupport::TestDatabase();
    // The value holds a quote, a backslash, non-Latin text and a marker that the log and the
    // process list are searched for.
    const QString secret = QStringLiteral("pw'乡\\x-4711");
    // bound_put sleeps 0.3 s so its CALL stays in the process list long enough for the watcher to
    // see it.
    testsupport::AdminExec(QStringLiteral(
        "DROP TABLE IF EXISTS bound; CREATE TABLE bound (k VARCHAR(20), v VARCHAR(40)) DEFAULT CHARSET=gbk;"
        "DROP PROCEDURE IF EXISTS bound_put;"
        "CREATE PROCEDURE bound_put(a VARCHAR(20), b VARCHAR(40)) BEGIN DO SLEEP(0.3); END"));
    // Clears lines kept by the earlier test, since the handler appends to the same global list.
    g_dbLog.clear();
    QtMessageHandler previous = qInstallMessageHandler(CollectDbLog);
    QLoggingCategory::setFilterRules(QStringLiteral("tarnwell.db.debug=true"));
    // Started before the session, so the watcher is polling while the statements run.
    ProcessListWatch watch(s);
    {
        Session session(s);
        ASSERT_TRUE(session.Open());
        SqlText call(session);
        call.Fixed(QStringLiteral("CALL bound_put(?,?)"));
        EXPECT_TRUE(session.ExecuteBound(call, {QStringLiteral("一"), secret}));
        SqlText insert(session);
        insert.Fixed(QStringLiteral("INSERT INTO bound VALUES (?,?)"));
        EXPECT_TRUE(session.ExecuteBound(insert, {QStringLiteral("一"), secret}));
        // Binds an empty v; the row is matched below by k and reads back with v empty.
        EXPECT_TRUE(session.ExecuteBound(insert, {QStringLiteral("二"), QString()}));
        EXPECT_EQ(session.AffectedRows(), 1u);
        SqlText select(session);
        // SLEEP(0.3) keeps the SELECT visible to the watcher and reads back as "0".
        select.Fixed(QStringLiteral("SELECT k, v, NULL, SLEEP(0.3) FROM bound WHERE v=? OR k=? ORDER BY k DESC"));
        const BoundRows rows = session.QueryBound(select, {secret, QStringLiteral("二")});
        ASSERT_TRUE(rows.ok);
        EXPECT_EQ(rows.rows, (QList<QStringList>{{QStringLiteral("一"), secret, QString(), QStringLiteral("0")},
                                                  {QStringLiteral("二"), QString(), QString(), QStringLiteral("0")}}));
        // A value the charset cannot hold is refused before anything is sent; the text does
        // not repeat the value.
        EXPECT_FALSE(session.ExecuteBound(insert, {QStringLiteral("三"), QStringLiteral("pw😀")}));
        // ErrorText does not echo the refused value.
        EXPECT_FALSE(session.ErrorText().contains(QStringLiteral("pw")));
        // The server's refusal of a wrong count of values, and its own errors, come back.
        EXPECT_FALSE(session.ExecuteBound(insert, {QStringLiteral("三")}));
        SqlText missing(session);
        missing.Fixed(QStringLiteral("CALL no_such_routine(?)"));
        EXPECT_FALSE(session.ExecuteBound(missing, {secret}));
        EXPECT_EQ(session.ErrorNumber(), 1305u);
        // A password typed into a statement's text by hand is masked in the log all the same.
        session.Execute(QStringLiteral("SET @x = PASSWORD('%1-typed')").arg(QStringLiteral("hidden")));
    }
    // Stops the watch before the log handler is restored; seen holds every statement text it
    // caught.
    const QStringList seen = watch.Stop();
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    const QString log = g_dbLog.join(u'\n');
    // The log shows the statement with its placeholders and only the number of bound values.
    EXPECT_TRUE(log.contains(QStringLiteral("CALL bound_put(?,?) -- 2 bound values"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("PASSWORD('***')"))) << log.toStdString();
    // Neither the bound value's marker nor the typed password appears anywhere in the log.
    EXPECT_FALSE(log.contains(QStringLiteral("4711")) || log.contains(QStringLiteral("hidden-typed")))
        << log.toStdString();
    // The watch saw the statements running (so it looked while they did), never the value.
    EXPECT_TRUE(seen.join(u'\n').contains(QStringLiteral("WHERE v=? OR k=?"))) << seen.join(u'\n').toStdString();
    EXPECT_FALSE(seen.join(u'\n').contains(QStringLiteral("4711"))) << seen.join(u'\n').toStdString();
    // Drops the table and procedure this test created.
    testsupport::AdminExec(QStringLiteral("DROP TABLE bound; DROP PROCEDURE bound_put"));
}
