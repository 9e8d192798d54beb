#include <QProcess>
#include <cstdio>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

#include "db/Session.h"
#include "db/SqlText.h"
#include "support/ScriptedPrompter.h"
#include "workspace/core/ReportLogLines.h"
#include "workspace/core/ReportUpload.h"

using namespace db;
using namespace workspace;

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
                                             "姓名  text,报次  text,PRIMARY KEY ( id ));")));
    }

    static ReportRequest Request(int school, int round)
    {
        ReportRequest r;
        r.table = QStringLiteral("表_集群");
        r.town = QStringLiteral("镇%1").arg(school % 3);
        r.school = QStringLiteral("校%1").arg(school);
        r.columnNames = QStringList({"id", "乡镇", "学校", "姓名", "报次"});
        for (int j = 0; j < kRowsPerReport; ++j)
            r.rows.push_back({r.town, r.school, QStringLiteral("学生%1").arg(j), QString::number(round)});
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
    UploadOptions options;
    bool killed = false;
    options.observer = [&](UploadStep step) {
        if (step == UploadStep::Deleted && !killed)
            killed = Cluster(QStringLiteral("kill-node"), first);
    };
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
    constexpr int kReporters = 20;
    constexpr int kMaxRounds = 5000;  // bound on each reporter's loop, besides its time
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::unique_ptr<std::atomic<int>[]> lastReported(new std::atomic<int>[kReporters]);
    for (int i = 0; i < kReporters; ++i)
        lastReported[i] = 0;
    std::vector<QString> endpoints(kReporters);
    std::mutex endpointsMutex;
    std::vector<std::thread> reporters;
    for (int i = 0; i < kReporters; ++i) {
        reporters.emplace_back([&, i] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(8);
            for (int round = 1; round <= kMaxRounds && !stop && std::chrono::steady_clock::now() < deadline; ++round) {
                Session session(ClusterSettings(i));
                if (!session.Open()) {
                    ++failures;
                    continue;
                }
                {
                    std::lock_guard<std::mutex> lock(endpointsMutex);
                    endpoints[i] = session.Endpoint();
                }
                ReportLogLines log;
                if (UploadReport(session, Request(i, round), log).outcome == UploadOutcome::Reported)
                    lastReported[i] = round;
                else
                    ++failures;
            }
        });
    }
    auto roundsDone = [&] {
        int sum = 0;
        for (int i = 0; i < kReporters; ++i)
            sum += lastReported[i];
        return sum;
    };
    auto waitForRounds = [&](int more) {
        const int target = roundsDone() + more;
        for (int i = 0; i < 600 && roundsDone() < target; ++i)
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
    // A report may still fail when the retries run out under this contention; it then must
    // have changed nothing, which the holdings below show.
    EXPECT_LE(failures.load(), roundsDone() / 20) << failures.load() << " of " << roundsDone();
    std::printf("reports: %d succeeded last rounds sum, %d failed\n", roundsDone(), failures.load());
    EXPECT_EQ(m_prompts.Count(), 0) << m_prompts.Texts().join(u'\n').toStdString();
    // Every school holds exactly the rows of its last successful report, on every node.
    QStringList expected;
    for (int i = 0; i < kReporters; ++i) {
        ASSERT_GT(lastReported[i], 0) << "reporter " << i;
        expected << QStringLiteral("校%1:%2x%3/%3").arg(i).arg(lastReported[i].load()).arg(kRowsPerReport);
    }
    for (int node = 1; node <= 3; ++node)
        EXPECT_EQ(Holdings(node, kReporters), expected.join(u' ')) << "node " << node;
}
