// Reporters at the same moment, each on its own session and thread, into one table; prints the
// wall time from the common start to the last commit, after checking that every school holds
// exactly its rows, and the reruns and the slowest single report (from the common start to its
// end), so that one desk's stall shows in the line. Settings come from TARNWELL_DB_* (TARNWELL_DB_HOSTS for a cluster: reporter
// i starts with node i mod n). Usage: bench_concurrent REPORTERS ROWS
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <cstdio>
#include <latch>
#include <thread>
#include <vector>

#include "db/Session.h"
#include "workspace/core/ReportLogLines.h"
#include "workspace/core/ReportUpload.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int reporters = argc > 1 ? atoi(argv[1]) : 50;
    const int rows = argc > 2 ? atoi(argv[2]) : 200;
    // No prompter is installed: a question would mean a failure, and the stand-in answers No.
    db::ConnectionSettings base;
    db::LoadConnectionSettings({}, base);

    {
        db::Session s(base);
        if (!s.Open() || !s.Execute(QStringLiteral("DROP TABLE IF EXISTS 表_并发"))
            || !s.Execute(QStringLiteral("CREATE TABLE 表_并发 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,"
                                         "姓名  text,身份证号  text,年级  text,PRIMARY KEY ( id ),KEY town_school (乡镇(50),学校(50)));"))) {
            fprintf(stderr, "cannot make the table: %s\n", qPrintable(s.ErrorText()));
            return 1;
        }
    }

    std::latch ready(reporters + 1);
    std::atomic<int> failed{0};
    std::atomic<int> retries{0};
    std::atomic<qint64> slowestNs{0};
    QElapsedTimer clock;
    std::vector<std::thread> threads;
    for (int i = 0; i < reporters; ++i) {
        threads.emplace_back([&, i] {
            db::ConnectionSettings s = base;
            for (int k = 0; k < i % std::max<qsizetype>(1, s.hosts.size()); ++k)
                s.hosts.append(s.hosts.takeFirst());
            workspace::ReportRequest r;
            r.table = QStringLiteral("表_并发");
            r.town = QStringLiteral("镇%1").arg(i % 5);
            r.school = QStringLiteral("校%1").arg(i);
            r.columnNames = QStringList({"id", "乡镇", "学校", "姓名", "身份证号", "年级"});
            for (int j = 0; j < rows; ++j)
                r.rows.push_back({r.town, r.school, QStringLiteral("学生%1").arg(j),
                                  QStringLiteral("43012320100101%1").arg(j, 4, 10, QLatin1Char('0')), QStringLiteral("三年级")});
            db::Session session(s);
            const bool open = session.Open();
            ready.arrive_and_wait();
            workspace::ReportLogLines log;
            if (!open || workspace::UploadReport(session, r, log).outcome != workspace::UploadOutcome::Reported)
                ++failed;
            const qint64 took = clock.nsecsElapsed();
            for (qint64 seen = slowestNs; took > seen && !slowestNs.compare_exchange_weak(seen, took);) {
            }
            const QStringList reruns = log.Lines().filter(QStringLiteral("重新上报"));
            retries += reruns.size();
            if (took > 5e9)  // a stall: say what the report waited for
                fprintf(stderr, "slow report %d: %.1f s, reruns: %s\n", i, took / 1e9, qPrintable(reruns.join(u'|')));
        });
    }
    clock.start();
    ready.arrive_and_wait();
    for (std::thread& t : threads)
        t.join();
    const double seconds = clock.nsecsElapsed() / 1e9;

    db::Session check(base);
    check.Open();
    db::Result res = check.Query(QStringLiteral(
        "SELECT COUNT(*) FROM (SELECT 学校 FROM 表_并发 GROUP BY 学校 HAVING COUNT(*)=%1 AND COUNT(DISTINCT 姓名)=%1) t")
                                     .arg(rows));
    const int whole = res.Next() ? res.Value(0).toInt() : -1;
    res = check.Query(QStringLiteral("SELECT COUNT(*) FROM 表_并发"));
    const qint64 total = res.Next() ? res.Value(0).toLongLong() : -1;
    if (failed != 0 || whole != reporters || total != qint64(reporters) * rows) {
        fprintf(stderr, "wrong outcome: %d failed, %d of %d schools whole, %lld rows\n", failed.load(), whole,
                reporters, static_cast<long long>(total));
        return 1;
    }
    printf("%.3f %d %.3f\n", seconds, retries.load(), slowestNs.load() / 1e9);
    return 0;
}
