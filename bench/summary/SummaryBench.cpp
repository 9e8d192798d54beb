// The county summary of 100,000 rows × 20 columns from the server into the grid, against the
// mariadb client running the same statement; then the two grid filters on the loaded grid.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <cstdio>

#include "db/ConnectionSettings.h"
#include "db/Session.h"
#include "ResidentMemory.h"
#include "grid/CGridCtrl.h"
#include "platform/TaskRunner.h"
#include "workspace/GridTools.h"
#include "workspace/Summaries.h"

namespace {

constexpr int kRows = 100000;
constexpr int kDataColumns = 17;  // besides 序号, 乡镇 and 学校
// Stored as UTF-8 bytes and converted with fromUtf8 at each use.
const char* kTable = "表_汇总测试";

bool FillTable(db::Session& session);

// Opens a session and fills the table. On failure it prints the session's error text, which
// FillTable leaves in place.
bool Fill(const db::ConnectionSettings& settings)
{
    db::Session session(settings);
    if (!session.Open())
        return false;
    if (FillTable(session))
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(session.ErrorText()));
    return false;
}

// Any failed statement returns false at once. The table gets 序号, 乡镇, 学校 and 17 data columns, 20 in
// all, the same 20 the grid and the per-cell figures use.
bool FillTable(db::Session& session)
{
    QString create = QStringLiteral("CREATE TABLE %1 (序号 INT, 乡镇 VARCHAR(30), 学校 VARCHAR(30)").arg(QString::fromUtf8(kTable));
    for (int c = 0; c < kDataColumns; ++c)
        create += QStringLiteral(", 列%1 VARCHAR(30)").arg(c + 1);
    create += QStringLiteral(")");
    if (!session.Execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QString::fromUtf8(kTable))) || !session.Execute(create))
        return false;
    const QStringList towns{QStringLiteral("城关镇"), QStringLiteral("青石镇"), QStringLiteral("柳溪乡"),
                            QStringLiteral("南岭镇"), QStringLiteral("石门乡")};
    QString accounts = QStringLiteral("INSERT INTO school_account VALUES ");
    // Writes 20 accounts, four per town, each named town plus 第s学校 with s from 0 to 3. The data
    // rows put the same text in 学校, so the peer statement's IN filter keeps every row. Both %1
    // take s and %2 takes t: t = 1, s = 2 gives ('青石镇','青石镇第2学校','pw-1-2').
    for (int t = 0; t < towns.size(); ++t)
        for (int s = 0; s < 4; ++s)
            accounts += QString(t || s ? QStringLiteral(",") : QString()) + QStringLiteral("('") + towns[t] +
                        QStringLiteral("','") + towns[t] + QStringLiteral("第%1学校','pw-%2-%1')").arg(s).arg(t);
    if (!session.Execute(QStringLiteral("DELETE FROM school_account")) || !session.Execute(accounts))
        return false;
    static const QString names = QStringLiteral("张王李赵刘陈杨黄周吴徐孙胡朱高林何郭马罗");
    QRandomGenerator random(3);
    // The 100,000 rows go in as 50 INSERTs of 2000 rows each, and seed 3 makes the data identical
    // on every run. Each data cell is three characters from names followed by a number below 1000.
    for (int start = 0; start < kRows; start += 2000) {
        QString insert = QStringLiteral("INSERT INTO %1 VALUES ").arg(QString::fromUtf8(kTable));
        for (int r = start; r < start + 2000; ++r) {
            const int t = int(random.bounded(towns.size()));
            insert += QString(r > start ? QStringLiteral(",") : QString()) + QStringLiteral("(%1,'").arg(r + 1) + towns[t] +
                      QStringLiteral("','") + towns[t] + QStringLiteral("第%1学校'").arg(random.bounded(4));
            for (int c = 0; c < kDataColumns; ++c) {
                QString text;
                for (int i = 0; i < 3; ++i)
                    text += names[int(random.bounded(names.size()))];
                insert += QStringLiteral(",'%1%2'").arg(text).arg(random.bounded(1000));
            }
            insert += QLatin1Char(')');
        }
        if (!session.Execute(insert))
            return false;
    }
    return true;
}

void Print(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    db::ConnectionSettings& settings = db::Settings();
    db::LoadConnectionSettings(QApplication::arguments(), settings);
    if (!Fill(settings)) {
        std::fprintf(stderr, "county_summary_100k: could not fill the bench table\n");
        return 1;
    }

    CGridCtrl grid;
    grid.resize(1600, 900);
    // The grid starts with only its header row; the row-count callback sizes it during the load.
    grid.SetRows(1);
    grid.SetColumns(20);
    grid.SetFixedRows(1);
    grid.SetFixedColumns(1);
    workspace::SummaryRequest request;
    request.kind = workspace::SummaryKind::County;
    request.table = QString::fromUtf8(kTable);
    // As the window does it: the summary runs on a task and hands the rows to the UI thread.
    QElapsedTimer timer;
    // Times from the start of the load to the return of WaitForTasks. ok is set by the completion
    // callback and read only afterwards. The result is -1 unless the status was Loaded and the
    // grid holds kRows rows plus the header.
    auto load = [&] {
        bool ok = false;
        timer.start();
        workspace::StartSummaryLoad(
            &grid, settings, request, [&grid](int rows) { grid.SetRows(rows); },
            [&ok](const workspace::SummaryRows& rows) { ok = rows.status == workspace::SummaryRows::Loaded; });
        platform::WaitForTasks();
        const double seconds = timer.nsecsElapsed() / 1e9;
        return ok && grid.Rows() == kRows + 1 ? seconds : -1.0;
    };

    const QString statement = QStringLiteral("SELECT * FROM %1  where 学校 in (select account from school_account)  order by 乡镇,学校 asc")
                                  .arg(QString::fromUtf8(kTable));
    auto peerOnce = [&] {
        QProcess peer;
        // The client's output goes to the null device, so no file writing is timed. --quick makes
        // it print rows as they arrive rather than collect the whole result first.
        peer.setStandardOutputFile(QProcess::nullDevice());
        timer.start();
        peer.start(qEnvironmentVariable("TARNWELL_BENCH_CLIENT"),
                   // Compressed like the program's own sessions, so both sides speak the same protocol.
                   {QStringLiteral("--no-defaults"), QStringLiteral("--batch"), QStringLiteral("--quick"),
                    QStringLiteral("--compress"), QStringLiteral("--default-character-set=gbk"), QStringLiteral("-h"),
                    settings.host, QStringLiteral("-P"), QString::number(settings.port), QStringLiteral("-u"),
                    settings.user, QStringLiteral("-p%1").arg(settings.password), settings.database});
        // The statement goes in as GBK bytes, the character set both sides talk.
        peer.write(QStringEncoder("GBK").encode(statement + QStringLiteral(";\n")));
        // Closing standard input ends the client's input, so it exits after the single statement.
        peer.closeWriteChannel();
        if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
            std::fprintf(stderr, "county_summary_100k: the mariadb client failed: %s\n",
                         peer.readAllStandardError().constData());
            return -1.0;
        }
        return timer.nsecsElapsed() / 1e9;
    };

    // Memory is measured around the first load only. Over 2,000,000 cells, a peak 300,000,000
    // bytes above before gives bytes_per_cell 150.0. resident_per_cell uses what remains after the
    // load instead of the peak.
    const long before = ResidentBytes();
    ResetPeakResident();
    double ours = load();
    const long peak = PeakResidentBytes();  // the rows on their way in count as well
    const long after = ResidentBytes();
    double theirs = peerOnce();
    // The best of three each, taken in turns, so that the machine's other work weighs little.
    for (int i = 0; i < 2 && ours > 0 && theirs > 0; ++i) {
        const double again = load();
        // A failed run makes the figure negative, which ends the loop and then the bench.
        ours = again < 0 ? again : std::min(ours, again);
        const double peerAgain = peerOnce();
        theirs = peerAgain < 0 ? peerAgain : std::min(theirs, peerAgain);
    }
    if (ours < 0 || theirs < 0) {
        std::fprintf(stderr, "county_summary_100k: the summary or its peer failed (%d rows)\n", grid.Rows() - 1);
        return 1;
    }
    Print(qPrintable(QStringLiteral("county_summary_100k: ours=%1 peer=%2 ratio=%3 bytes_per_cell=%4 resident_per_cell=%5")
                         .arg(ours, 0, 'f', 3).arg(theirs, 0, 'f', 3).arg(ours / theirs, 0, 'f', 2)
                         .arg(double(peak - before) / (double(kRows) * 20), 0, 'f', 1)
                         .arg(double(after - before) / (double(kRows) * 20), 0, 'f', 1)));

    // The search term is the text of row 50,000, column 5. The kept count is the grid's row count
    // after the filter, less the header.
    const QString wanted = grid.CellText(kRows / 2, 5);
    timer.restart();
    workspace::FindRows(grid, wanted);
    Print(qPrintable(QStringLiteral("find_100k: ours=%1 (kept %2 rows)").arg(timer.nsecsElapsed() / 1e9, 0, 'f', 3).arg(grid.Rows() - 1)));

    // The filter works on the focus cell's column; reload first so it sees the whole grid.
    load();
    // Putting the focus at row 1, column 4 makes the duplicate filter work on column 4.
    grid.SetFocusCellAt(1, 4);
    timer.restart();
    workspace::KeepDuplicateRows(grid);
    Print(qPrintable(QStringLiteral("keep_duplicates_100k: ours=%1 (kept %2 rows)").arg(timer.nsecsElapsed() / 1e9, 0, 'f', 3).arg(grid.Rows() - 1)));
    return 0;
}
