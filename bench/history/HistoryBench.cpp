// report_5k_history: the report of 5,000 rows of 20 columns where the database keeps history
// (tarnwell: the routine copies the rows before in one statement, the triggers look up the
// permit per row) against the same report where it keeps none (tarnwell_plain).
// report_5k_rowtriggers: the same against a table whose own trigger copies every deleted row
// (tarnwell_rowtrig), the way the history does not take.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include "db/Session.h"
#include "history/core/HistoryHook.h"
#include "workspace/core/ReportLogLines.h"
#include "workspace/core/ReportUpload.h"

using namespace workspace;

namespace {

// The one table every database gets; both the setup and the timed reports write into it.
const QString kTable = QStringLiteral("表_基准名单");
const QString kTown = QStringLiteral("城关镇");
const QString kSchool = QStringLiteral("城关第一小学");
// The columns after id, 乡镇 and 学校, named 列1 to 列18.
constexpr int kDataColumns = 18;

db::ConnectionSettings Settings(const QString& database)
{
    db::ConnectionSettings s;
    s.host = qEnvironmentVariable("TARNWELL_DB_HOST", QStringLiteral("127.0.0.1"));
    s.port = qEnvironmentVariableIntValue("TARNWELL_DB_PORT");
    s.database = database;
    s.user = qEnvironmentVariable("TARNWELL_DB_USER");
    s.password = qEnvironmentVariable("TARNWELL_DB_PASSWORD");
    return s;
}

QStringList Columns()
{
    QStringList names = {QStringLiteral("id"), QStringLiteral("乡镇"), QStringLiteral("学校")};
    for (int c = 0; c < kDataColumns; ++c)
        names << QStringLiteral("列%1").arg(c + 1);
    return names;
}

// Builds 5,000 rows of 乡镇, 学校 and 18 texts; the id column is named but no row carries it. With
// serialBase 0, row 3 column 1 reads 第3行的第1项 张小明 and column 2 ends in 已核实, because c % 3 picks the
// name only in columns 1, 4, 7 and so on.
ReportRequest Request(const QString& school, int serialBase)
{
    ReportRequest r;
    r.table = kTable;
    r.town = kTown;
    r.school = school;
    r.columnNames = Columns();
    for (int i = 0; i < 5000; ++i) {
        QStringList row = {kTown, school};
        for (int c = 0; c < kDataColumns; ++c)
            row << QStringLiteral("第%1行的第%2项 %3").arg(serialBase + i).arg(c + 1).arg(c % 3 ? QStringLiteral("已核实") : QStringLiteral("张小明"));
        r.rows.push_back(row);
    }
    return r;
}

// Any failed statement ends the whole program with the server's error text, so a half-built
// database is never timed.
void Run(db::Session& session, const QString& sql)
{
    if (!session.Execute(sql)) {
        fprintf(stderr, "report_5k_history: %s\n", qPrintable(session.ErrorText()));
        exit(1);
    }
}

// kind 0 leaves the table bare, kind 1 adds the history triggers, and kind 2 adds a row_history
// table and a trigger of its own.
void Setup(const QString& database, int kind)
{
    db::Session session(Settings(database));
    if (!session.Open()) {
        fprintf(stderr, "report_5k_history: no server: %s\n", qPrintable(session.ErrorText()));
        exit(1);
    }
    const QStringList names = Columns();
    QString create = QStringLiteral("CREATE TABLE %1 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,").arg(kTable);
    for (int c = 3; c < names.size(); ++c)
        create += names.at(c) + QStringLiteral("  text,");
    create += QStringLiteral("PRIMARY KEY ( id ),KEY town_school (乡镇(50),学校(50)));");
    Run(session, QStringLiteral("DROP TABLE IF EXISTS ") + kTable);
    Run(session, create);
    Run(session, QStringLiteral("INSERT INTO tablename (Name) VALUES ('%1')").arg(kTable));
    QStringList data = names.mid(1);
    if (kind == 1) {
        QString error;
        if (!history::InstallTriggers(session, kTable, &error)) {
            fprintf(stderr, "report_5k_history: %s\n", qPrintable(error));
            exit(1);
        }
    } else if (kind == 2) {
        Run(session, QStringLiteral("CREATE TABLE row_history (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, tbl VARCHAR(191),"
                                    " account VARCHAR(191), at DATETIME(6), cells MEDIUMTEXT CHARACTER SET utf8mb4)"));
        QString values;
        // Builds OLD.乡镇,OLD.学校,OLD.列1 … OLD.列18 for JSON_ARRAY, so each deleted row lands as one
        // JSON array in cells.
        for (const QString& c : data)
            values += (values.isEmpty() ? QStringLiteral("OLD.") : QStringLiteral(",OLD.")) + c;
        Run(session, QStringLiteral("CREATE TRIGGER row_copy AFTER DELETE ON %1 FOR EACH ROW INSERT INTO row_history "
                                    "(tbl, account, at, cells) VALUES ('%1', USER(), NOW(6), JSON_ARRAY(%2))")
                         .arg(kTable, values));
    }
    ReportLogLines log;
    // Loads 5,000 rows of kSchool and 5,000 of a second school, numbered from 100000 so that their
    // texts differ; every timed report then finds its school's rows already in the table, beside
    // another school's.
    for (const ReportRequest& r : {Request(kSchool, 0), Request(QStringLiteral("县职业中专"), 100000)})
        UploadReport(session, r, log);
}

double Report(const QString& database, const ReportRequest& request)
{
    // The clock starts before the connection opens, so each figure includes connecting, and it
    // does so alike for all three databases.
    QElapsedTimer timer;
    timer.start();
    db::Session session(Settings(database));
    if (!session.Open())
        exit(1);
    ReportLogLines log;
    const UploadResult result = UploadReport(session, request, log);
    // A report that is not Reported, or that inserts other than 5,000 rows, ends the run with its
    // log instead of yielding a time.
    if (result.outcome != UploadOutcome::Reported || result.inserted != request.rows.size()) {
        fprintf(stderr, "report_5k_history: upload failed: %s\n", qPrintable(log.Text()));
        exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
}

// Takes the vector by value and sorts that copy; with the nine figures per database, it returns
// the fifth.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString kept = QStringLiteral("tarnwell"), plain = QStringLiteral("tarnwell_plain"),
                  rows = QStringLiteral("tarnwell_rowtrig");
    Setup(kept, 1);
    Setup(plain, 0);
    Setup(rows, 2);
    const ReportRequest request = Request(kSchool, 0);
    std::vector<double> withHistory, without, rowTriggers;
    // Taken in turns, so that whatever else the machine does weighs on all three alike.
    for (int i = 0; i < 9; ++i) {
        withHistory.push_back(Report(kept, request));
        without.push_back(Report(plain, request));
        rowTriggers.push_back(Report(rows, request));
    }
    const double h = Median(withHistory), p = Median(without), r = Median(rowTriggers);
    // What one report of 5,000 rows leaves in the history, for the county's arithmetic.
    db::Session session(Settings(kept));
    session.Open();
    // Takes the largest cells value among the history rows (LENGTH counts bytes in MySQL); the
    // result is 0 when there is no row or value.
    db::Result size = session.Query(QStringLiteral("SELECT MAX(LENGTH(cells)) FROM history_rows"));
    const qint64 bytes = size.Next() ? size.Value(0).toLongLong() : 0;
    // A ratio above 1 is how many times longer a report takes with history than without it.
    printf("report_5k_history: ours=%.3f peer=%.3f ratio=%.2f bytes_per_report=%lld\n", h, p, h / p, bytes);
    printf("report_5k_rowtriggers: ours=%.3f peer=%.3f ratio=%.2f\n", r, p, r / p);
    fflush(stdout);
    return 0;
}
