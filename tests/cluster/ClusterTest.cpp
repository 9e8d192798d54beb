#include <QFile>
#include <QProcess>
#include <cstdio>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

#include <QSemaphore>
#include <QTemporaryDir>

#include "admin/core/HiddenTables.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "office/ExcelWorkbook.h"
#include "registry/core/RegistryImport.h"
#include "support/FaultProxy.h"
#include "support/ScriptedPrompter.h"
#include "workspace/core/ReportLogLines.h"
#include "workspace/core/ReportUpload.h"

using namespace db;
using namespace workspace;

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

constexpr int kRowsPerReport = 20;

// The cluster that scripts/test started, or nothing.
QList<HostPort> Nodes()
{
    return ParseHosts(qEnvironmentVariable("TARNWELL_TEST_CLUSTER_HOSTS"));
}

ConnectionSettings ClusterSettings(int firstNode = 0)
{
    ConnectionSettings s;
    QList<HostPort> nodes = Nodes();
    // Sessions spread over the nodes: each starts with another one.
    for (int i = 0; i < firstNode % std::max<qsizetype>(1, nodes.size()); ++i)
        nodes.append(nodes.takeFirst());
    s.hosts = nodes;
    s.host = nodes.value(0).host;
    s.port = nodes.value(0).port;
    s.database = QStringLiteral("tarnwell");
    s.user = QStringLiteral("tarnwell");
    s.password = QStringLiteral("tarnwell-demo");
    return s;
}

// 1, 2 or 3 for "host:port" of a node.
int NodeNumber(const QString& endpoint)
{
    const QList<HostPort> nodes = Nodes();
    for (int i = 0; i < nodes.size(); ++i)
        if (endpoint == QStringLiteral("%1:%2").arg(nodes.at(i).host).arg(nodes.at(i).port))
            return i + 1;
    return 0;
}

bool Cluster(const QString& command, int node)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"),
            {QStringLiteral(TARNWELL_SOURCE_DIR "/scripts/cluster"), command, QString::number(node), QStringLiteral("--dir"),
             qEnvironmentVariable("TARNWELL_TEST_CLUSTER_DIR"), QStringLiteral("--base-port"),
             qEnvironmentVariable("TARNWELL_TEST_CLUSTER_BASE")});
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs statements on one node (1…3), autocommit on; false on error.
bool OnNode(int node, const QString& sql, QString* firstValue = nullptr)
{
    ConnectionSettings s = ClusterSettings(node - 1);
    s.hosts = {s.hosts.first()};
    Session session(s);
    if (!session.Open())
        return false;
    session.SetMultiStatements(true);
    if (!firstValue)
        return session.Execute(sql);
    // A read sees everything the cluster committed before it, not only what this node applied.
    session.SetCausalReads(true);
    Result r = session.Query(sql);
    *firstValue = r.Next() ? r.Value(0) : QString();
    return r.IsValid();
}

class ClusterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(Nodes().size(), 3) << "TARNWELL_TEST_CLUSTER_HOSTS is not set: run through scripts/test"; }

    void MakeTable()
    {
        ASSERT_TRUE(OnNode(1, QStringLiteral("DROP TABLE IF EXISTS 表_集群;"
                                             "CREATE TABLE 表_集群 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,"
                                             "姓名  text,报次  text,PRIMARY KEY ( id ),KEY town_school (乡镇(50),学校(50)));"
                                             "DELETE FROM report_stamp WHERE tbl='表_集群';"
                                             "DELETE FROM table_stamp WHERE tbl='表_集群';")));
        // The other nodes apply the DDL a moment later; until then they still hold the last
        // test's table, with rows.
        for (int node = 2; node <= 3; ++node) {
            QString rows;
            for (int i = 0; i < 100 && !(OnNode(node, QStringLiteral("SELECT COUNT(*) FROM 表_集群"), &rows) && rows == QStringLiteral("0")); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(rows, QStringLiteral("0")) << "node " << node;
        }
    }

    static ReportRequest Request(int school, int round) { return Request(school, QString::number(round)); }
    static ReportRequest Request(int school, const QString& round)
    {
        ReportRequest r;
        r.table = QStringLiteral("表_集群");
        r.town = QStringLiteral("镇%1").arg(school % 3);
        r.school = QStringLiteral("校%1").arg(school);
        r.columnNames = QStringList({"id", "乡镇", "学校", "姓名", "报次"});
        for (int j = 0; j < kRowsPerReport; ++j)
            r.rows.push_back({r.town, r.school, QStringLiteral("学生%1").arg(j), round});
        return r;
    }

    // On `node`: for every school of 0…schools−1 the rounds its rows come from, with the row
    // count: "校3:7x20" when school 3 holds exactly the 20 rows of round 7.
    static QString Holdings(int node, int schools)
    {
        QString text;
        EXPECT_TRUE(OnNode(node, QStringLiteral(
            "SELECT GROUP_CONCAT(h ORDER BY s SEPARATOR ' ') FROM (SELECT CAST(SUBSTRING(学校,2) AS UNSIGNED) s, "
            "CONCAT(学校,':',GROUP_CONCAT(DISTINCT 报次),'x',COUNT(*),'/',COUNT(DISTINCT 姓名)) h "
            "FROM 表_集群 GROUP BY 学校) t"), &text));
        Q_UNUSED(schools);
        return text;
    }

    // Upload options that kill `node` once the report's DELETE has run; `killed` says it did.
    static UploadOptions KillAtFirstDelete(int node, bool& killed)
    {
        UploadOptions options;
        options.observer = [node, &killed](UploadStep step) {
            if (step == UploadStep::Deleted && !killed)
                killed = Cluster(QStringLiteral("kill-node"), node);
        };
        return options;
    }

    platform::ScriptedPrompter m_prompts;
};

}  // namespace

TEST_F(ClusterTest, CertificationConflictAtCommitIsRunAgain)
{
    MakeTable();
    ASSERT_TRUE(OnNode(1, QStringLiteral("INSERT INTO 表_集群 (乡镇,学校,姓名,报次) VALUES ('镇','校','甲','0')")));
    Session session(ClusterSettings(0));  // on node 1
    ASSERT_TRUE(session.Open());
    int runs = 0;
    QList<RetryNotice> notices;
    RetryPolicy policy;
    policy.onRetry = [&](const RetryNotice& n) { notices << n; };
    const TransactionOutcome outcome = RunTransaction(session, [&](Session& s) {
        ++runs;
        if (!s.Execute(QStringLiteral("UPDATE 表_集群 SET 报次='本' WHERE 姓名='甲'")))
            return false;
        // Meanwhile the same row changes on node 2 and commits first: ours fails certification.
        if (runs == 1 && !OnNode(2, QStringLiteral("UPDATE 表_集群 SET 报次='别' WHERE 姓名='甲'")))
            return false;
        return true;
    }, policy);
    EXPECT_EQ(outcome, TransactionOutcome::Committed) << session.ErrorText().toStdString();
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.at(0).reason, RetryReason::Conflict);
    for (int node = 1; node <= 3; ++node) {
        QString value;
        EXPECT_TRUE(OnNode(node, QStringLiteral("SELECT 报次 FROM 表_集群 WHERE 姓名='甲'"), &value));
        EXPECT_EQ(value, QStringLiteral("本")) << "node " << node;
    }
}

TEST_F(ClusterTest, ReportWhoseNodeDiesBetweenDeleteAndCommitRunsAgainOnAnotherNode)
{
    MakeTable();
    Session session(ClusterSettings(1));  // starts on node 2
    ASSERT_TRUE(session.Open());
    const ReportRequest old = Request(1, 1);
    ReportLogLines log;
    ASSERT_EQ(UploadReport(session, old, log).outcome, UploadOutcome::Reported);

    const int first = NodeNumber(session.Endpoint());
    ASSERT_GT(first, 0);
    log.ClearReportLog();
    bool killed = false;
    const UploadOptions options = KillAtFirstDelete(first, killed);
    const UploadResult result = UploadReport(session, Request(1, 2), log, options);
    const int second = NodeNumber(session.Endpoint());
    const QStringList lines = log.Lines();
    const QString afterwards = Holdings(second, 2);
    const bool back = Cluster(QStringLiteral("restart-node"), first);

    EXPECT_TRUE(killed);
    EXPECT_EQ(result.outcome, UploadOutcome::Reported) << log.Text().toStdString();
    EXPECT_NE(second, first);
    EXPECT_GE(second, 1);
    EXPECT_EQ(m_prompts.Count(), 0) << m_prompts.Texts().join(u'\n').toStdString();
    const QRegularExpression retried(QStringLiteral("^->   数据库连接中断\\(.+\\),已回滚,已重新连接到%1,第1次重新上报\\.$")
                                         .arg(QRegularExpression::escape(session.Endpoint())));
    EXPECT_EQ(lines.indexOf(retried), 1) << log.Text().toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("->   此次成功上报:%1条数据,请核对.").arg(kRowsPerReport));
    EXPECT_EQ(afterwards, QStringLiteral("校1:2x20/20"));
    // The node that died catches up when it comes back.
    ASSERT_TRUE(back);
    EXPECT_EQ(Holdings(first, 2), QStringLiteral("校1:2x20/20"));
}

TEST_F(ClusterTest, ReportersInALoopLoseNothingWhenNodesDie)
{
    MakeTable();
    // Two desks per school, on different nodes: reports of one school collide across the
    // cluster, and still each school ends with one desk's last report told success.
    constexpr int kReporters = 20;
    constexpr int kSchools = kReporters / 2;
    constexpr int kMaxRounds = 5000;  // bound on each reporter's loop, besides its time
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> superseded{0};
    std::atomic<int> rounds{0};
    std::unique_ptr<std::atomic<int>[]> lastReported(new std::atomic<int>[kReporters]);
    for (int i = 0; i < kReporters; ++i)
        lastReported[i] = 0;
    std::vector<QString> endpoints(kReporters);
    QStringList whyFailed;  // under endpointsMutex
    std::mutex endpointsMutex;
    std::vector<std::thread> reporters;
    const auto tag = [](int desk, int round) { return QStringLiteral("d%1r%2").arg(desk).arg(round); };
    for (int i = 0; i < kReporters; ++i) {
        reporters.emplace_back([&, i] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(8);
            for (int round = 1; round <= kMaxRounds && !stop && std::chrono::steady_clock::now() < deadline; ++round) {
                Session session(ClusterSettings(i));
                if (!session.Open()) {
                    ++failures;
                    std::lock_guard<std::mutex> lock(endpointsMutex);
                    whyFailed << QStringLiteral("reporter %1 could not connect: %2").arg(i).arg(session.ErrorText());
                    continue;
                }
                {
                    std::lock_guard<std::mutex> lock(endpointsMutex);
                    endpoints[i] = session.Endpoint();
                }
                ReportLogLines log;
                const UploadOutcome outcome = UploadReport(session, Request(i / 2, tag(i, round)), log).outcome;
                ++rounds;
                if (outcome == UploadOutcome::Reported) {
                    lastReported[i] = round;
                } else if (outcome == UploadOutcome::Superseded) {
                    ++superseded;  // the other desk's report stands, and this desk was told so
                } else {
                    ++failures;
                    std::lock_guard<std::mutex> lock(endpointsMutex);
                    whyFailed << QStringLiteral("reporter %1 round %2:\n%3").arg(i).arg(round).arg(log.Text());
                }
            }
        });
    }
    auto waitForRounds = [&](int more) {
        const int target = rounds + more;
        for (int i = 0; i < 600 && rounds < target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };

    // A node dies under the load and comes back; then the node that reporter 0 is using.
    waitForRounds(kReporters);
    const bool killed3 = Cluster(QStringLiteral("kill-node"), 3);
    waitForRounds(kReporters);
    const bool back3 = Cluster(QStringLiteral("restart-node"), 3);
    waitForRounds(kReporters);
    int victim = 0;
    {
        std::lock_guard<std::mutex> lock(endpointsMutex);
        victim = NodeNumber(endpoints[0]);
    }
    const bool killedVictim = victim > 0 && Cluster(QStringLiteral("kill-node"), victim);
    waitForRounds(kReporters);
    stop = true;
    for (std::thread& t : reporters)
        t.join();
    const bool backVictim = victim > 0 && Cluster(QStringLiteral("restart-node"), victim);

    EXPECT_TRUE(killed3 && back3 && killedVictim && backVictim);
    EXPECT_EQ(failures.load(), 0) << failures.load() << " of " << rounds.load() << '\n'
                                  << whyFailed.join(u'\n').toStdString();
    std::printf("reports: %d rounds, %d superseded, %d failed\n", rounds.load(), superseded.load(), failures.load());
    EXPECT_EQ(m_prompts.Count(), 0) << m_prompts.Texts().join(u'\n').toStdString();
    // Every school holds exactly the rows of one report, on every node: the last report told
    // success of one of its two desks (each desk's later success replaced its earlier ones).
    for (int node = 1; node <= 3; ++node) {
        const QStringList held = Holdings(node, kSchools).split(u' ');
        ASSERT_EQ(held.size(), kSchools) << "node " << node << ": " << held.join(u' ').toStdString();
        for (int school = 0; school < kSchools; ++school) {
            QStringList allowed;
            for (int desk : {2 * school, 2 * school + 1})
                if (lastReported[desk] > 0)
                    allowed << QStringLiteral("校%1:%2x%3/%3").arg(school).arg(tag(desk, lastReported[desk])).arg(kRowsPerReport);
            EXPECT_TRUE(allowed.contains(held.at(school)))
                << "node " << node << ": " << held.at(school).toStdString() << " not in " << allowed.join(u',').toStdString();
        }
    }
}

namespace {

// The registry on `node`, rows joined by "|" and ";" in stored order, and the copies left beside it.
QString RegistryNowOn(int node)
{
    QString rows;
    EXPECT_TRUE(OnNode(node, QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|',乡镇,行政村,姓名,证件号码) ORDER BY row_id "
                                            "SEPARATOR ';') FROM 全县建档立卡扶贫库"), &rows));
    QString copies;
    EXPECT_TRUE(OnNode(node, QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() "
                                            "AND TABLE_NAME LIKE '全县建档立卡扶贫库\\_%'"), &copies));
    return rows + QStringLiteral(" +") + copies;
}

// The same once `node` shows `expected` or has had some seconds to apply what the other nodes
// did (DDL reaches the other nodes a moment after the node it ran on).
QString RegistryOn(int node, const QString& expected = QString())
{
    QString now = RegistryNowOn(node);
    for (int i = 0; i < 50 && !expected.isEmpty() && now != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        now = RegistryNowOn(node);
    }
    return now;
}

// A workbook of `rows` records marked `mark`, and the registry it gives (as RegistryOn shows it).
QString WriteRegistryBook(const QString& path, const QString& mark, int rows)
{
    office::ExcelWorkbook book;
    EXPECT_TRUE(book.CreateWorkbook(path));
    book.WriteCell(mark, 0, 1);
    QStringList expected;
    for (int i = 0; i < rows; ++i) {
        const QStringList record{mark + QStringLiteral("镇"), mark + QStringLiteral("村"), mark + QString::number(i),
                                 QStringLiteral("%1%2").arg(mark).arg(i)};
        for (int c = 0; c < 4; ++c) {
            book.SetTextFormat(i + 2, c + 1);
            book.WriteCell(record.at(c), i + 2, c + 1);
        }
        expected << record.join(u'|');
    }
    EXPECT_TRUE(book.SaveAndClose()) << book.ErrorText().toStdString();
    return expected.join(u';') + QStringLiteral(" +0");
}

registry::ImportResult ImportOn(Session& session, const QString& path, const registry::ImportOptions& options = {})
{
    office::ExcelWorkbook book;
    if (!book.OpenWorkbook(path))
        return {registry::ImportOutcome::Failed, 0, book.ErrorText()};
    return registry::ImportRegistry(session, book, {1, 2, 3, 4}, options);
}

}  // namespace

// A node that is up but cut off from the others (wsrep_ready off) is passed over: the import and
// a hide run on the next node, and the node that was cut off has the same registry and lists
// once it is back.
TEST_F(ClusterTest, RegistryImportAndHideSkipANodeThatIsNotReady)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.xlsx"));
    const QString expected = WriteRegistryBook(path, QStringLiteral("群"), 60);
    ASSERT_TRUE(OnNode(1, QStringLiteral("DELETE FROM tablebak WHERE tablename='表_集群隐藏';"
                                         "DELETE FROM tablename WHERE name='表_集群隐藏';"
                                         "INSERT INTO tablename VALUES ('表_集群隐藏')")));
    const bool cut = Cluster(QStringLiteral("isolate-node"), 1);

    Session session(ClusterSettings(0));  // node 1 first
    const bool open = session.Open();
    const int node = NodeNumber(session.Endpoint());
    const registry::ImportResult imported = ImportOn(session, path);
    const admin::AdminResult hidden = admin::HideTable(session, QStringLiteral("表_集群隐藏"));

    const bool back = Cluster(QStringLiteral("rejoin-node"), 1) || Cluster(QStringLiteral("restart-node"), 1);
    EXPECT_TRUE(cut);
    ASSERT_TRUE(open) << session.ErrorText().toStdString();
    EXPECT_EQ(node, 2);
    EXPECT_EQ(imported.outcome, registry::ImportOutcome::Imported) << imported.error.toStdString();
    EXPECT_EQ(imported.inserted, 60u);
    EXPECT_TRUE(hidden.ok) << hidden.messages.join(u'/').toStdString();
    ASSERT_TRUE(back);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(RegistryOn(n, expected), expected) << "node " << n;
        QString where;
        EXPECT_TRUE(OnNode(n, QStringLiteral("SELECT CONCAT((SELECT COUNT(*) FROM tablename WHERE name='表_集群隐藏'),"
                                             "(SELECT COUNT(*) FROM tablebak WHERE tablename='表_集群隐藏'))"), &where));
        EXPECT_EQ(where, QStringLiteral("01")) << "node " << n;
    }
}

// Two administrators import on two nodes at once; the first waits half way through its copy
// while the second imports whole. The second's DDL (its own copy, the swap) leaves the first's
// copy alone, or aborts its transaction, which is then run again from a copy of its own: either
// way the registry ends as the first workbook, whole, on every node.
TEST_F(ClusterTest, TwoRegistryImportsOnTwoNodesEachSwapInTheirOwn)
{
    QTemporaryDir dir;
    const QString pathA = dir.filePath(QStringLiteral("a.xlsx")), pathB = dir.filePath(QStringLiteral("b.xlsx"));
    const QString expectedA = WriteRegistryBook(pathA, QStringLiteral("甲"), 40);
    const QString expectedB = WriteRegistryBook(pathB, QStringLiteral("乙"), 30);
    QSemaphore reached, go;
    bool paused = false;
    registry::ImportOptions slow;
    slow.maxStatementBytes = 400;
    slow.observer = [&](registry::ImportStep step, Session&) {
        if (step == registry::ImportStep::StatementDone && !paused) {
            paused = true;
            reached.release();
            go.acquire();
        }
    };
    registry::ImportResult first;
    std::thread a([&] {
        Session session(ClusterSettings(0));
        if (session.Open())
            first = ImportOn(session, pathA, slow);
        else
            reached.release();
    });
    ASSERT_TRUE(reached.tryAcquire(1, 60000));
    Session other(ClusterSettings(1));
    ASSERT_TRUE(other.Open());
    const registry::ImportResult second = ImportOn(other, pathB);
    // B's registry, and beside it A's copy under way.
    const QString between = RegistryOn(3, expectedB.section(u' ', 0, 0) + QStringLiteral(" +1"));
    go.release();
    a.join();

    EXPECT_EQ(second.outcome, registry::ImportOutcome::Imported) << second.error.toStdString();
    EXPECT_EQ(second.inserted, 30u);
    EXPECT_EQ(between, expectedB.section(u' ', 0, 0) + QStringLiteral(" +1"));
    EXPECT_EQ(first.outcome, registry::ImportOutcome::Imported) << first.error.toStdString();
    EXPECT_EQ(first.inserted, 40u);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(RegistryOn(n, expectedA), expectedA) << "node " << n;
}

// An administrator changes a table on one node (a cluster-wide DDL) while a report into it is
// open on another: the report's transaction is aborted, and it is run again and stored once.
TEST_F(ClusterTest, ClusterWideDdlAbortsAnOpenReportWhichRunsAgain)
{
    MakeTable();
    Session session(ClusterSettings(1));  // node 2
    ASSERT_TRUE(session.Open());
    ReportLogLines log;
    UploadOptions options;
    int deletes = 0;
    bool altered = false;
    options.observer = [&](UploadStep step) {
        if (step == UploadStep::Deleted && ++deletes == 1)
            altered = OnNode(1, QStringLiteral("ALTER TABLE 表_集群 ADD INDEX 姓名 (姓名(20))"));
    };
    const UploadResult result = UploadReport(session, Request(4, 1), log, options);
    EXPECT_TRUE(altered);
    EXPECT_EQ(result.outcome, UploadOutcome::Reported) << log.Text().toStdString();
    EXPECT_GE(deletes, 2) << log.Text().toStdString();
    EXPECT_EQ(m_prompts.Count(), 0) << m_prompts.Texts().join(u'\n').toStdString();
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(Holdings(n, 5), QStringLiteral("校4:1x20/20")) << "node " << n;
}

// A desk's COMMIT answer never comes back from node 1; meanwhile another desk of the same
// school reports on node 3 and is told success. The desk reads back on another node with
// causal reads, finds the other desk's stamp, and does not run again: that report stands on
// every node.
TEST_F(ClusterTest, HeldCommitAnswerIsSettledOnAnotherNodeWithoutUndoingALaterReport)
{
    MakeTable();
    ConnectionSettings direct = ClusterSettings(0);
    testsupport::FaultProxy proxy(direct);
    ConnectionSettings held = direct;
    held.hosts[0] = HostPort{QStringLiteral("127.0.0.1"), proxy.Port()};
    held.host = held.hosts[0].host;
    held.port = held.hosts[0].port;
    held.readTimeoutSeconds = 2;
    proxy.HoldCommitAnswer();
    UploadOutcome other = UploadOutcome::InsertFailed;
    std::thread meanwhile([&] {
        for (int i = 0; i < 6000 && proxy.Fired() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the COMMIT reaches node 1
        Session session(ClusterSettings(2));  // node 3
        ReportLogLines log;
        if (session.Open())
            other = UploadReport(session, Request(1, 2), log).outcome;
    });
    Session session(held);
    ASSERT_TRUE(session.Open());
    ReportLogLines log;
    const UploadResult result = UploadReport(session, Request(1, 1), log);
    meanwhile.join();
    EXPECT_EQ(proxy.Fired(), 1);
    EXPECT_EQ(other, UploadOutcome::Reported);
    EXPECT_EQ(result.outcome, UploadOutcome::Superseded) << log.Text().toStdString();
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(Holdings(n, 2), QStringLiteral("校1:2x20/20")) << "node " << n;
}

// The history is written in the report's own transaction: a node that dies mid-report takes
// the run's history entry with its rows, and the rerun on another node records itself once.
TEST_F(ClusterTest, HistoryAndRowsStayTogetherWhenTheNodeDiesMidReport)
{
    MakeTable();
    // The migration as a county's IT person runs it: the mysql client, on one node.
    const ConnectionSettings node = ClusterSettings(0);
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.setStandardInputFile(QStringLiteral(TARNWELL_SOURCE_DIR "/sql/migrations/030-history.sql"));
    client.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=tcp"),
                                             QStringLiteral("-h") + node.host, QStringLiteral("-P%1").arg(node.port),
                                             QStringLiteral("-u") + node.user, QStringLiteral("-p") + node.password,
                                             QStringLiteral("--default-character-set=utf8mb4"), node.database});
    ASSERT_TRUE(client.waitForFinished(120000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAll().toStdString();
    ASSERT_TRUE(OnNode(1, QStringLiteral("DELETE FROM history_rows; DELETE FROM history_entry; DELETE FROM tablename "
                                         "WHERE Name='表_集群'; INSERT INTO tablename (Name) VALUES ('表_集群')")));
    Session session(ClusterSettings(1));  // starts on node 2
    ASSERT_TRUE(session.Open());
    ReportLogLines log;
    ASSERT_EQ(UploadReport(session, Request(1, 1), log).outcome, UploadOutcome::Reported) << log.Text().toStdString();

    const int first = NodeNumber(session.Endpoint());
    bool killed = false;
    const UploadOptions options = KillAtFirstDelete(first, killed);
    const UploadResult result = UploadReport(session, Request(1, 2), log, options);
    const int second = NodeNumber(session.Endpoint());
    const QString entries = QStringLiteral("SELECT GROUP_CONCAT(CONCAT(kind,':',rows_before) ORDER BY id) FROM history_entry "
                                           "WHERE tbl='表_集群'");
    QString onSecond;
    EXPECT_TRUE(OnNode(second, entries, &onSecond));
    const QString held = Holdings(second, 2);
    const bool back = Cluster(QStringLiteral("restart-node"), first);

    EXPECT_TRUE(killed);
    EXPECT_EQ(result.outcome, UploadOutcome::Reported) << log.Text().toStdString();
    EXPECT_EQ(held, QStringLiteral("校1:2x20/20"));
    // The first report replaced nothing; the second replaced the first's 20 rows, once.
    EXPECT_EQ(onSecond, QStringLiteral("report:0,report:20"));
    ASSERT_TRUE(back);
    QString onFirst;
    EXPECT_TRUE(OnNode(first, entries, &onFirst));
    EXPECT_EQ(onFirst, onSecond);
    EXPECT_EQ(Holdings(first, 2), held);
}
