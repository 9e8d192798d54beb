// report_5k: a school reports 5,000 rows of 20 columns (cleaning, checks, upload through the
// commit) against the mariadb client sending the same DELETE and INSERT from a file; beside it,
// peer_compressed: the client with the compressed protocol every session of ours uses.
// checks_20k: the column checks and the duplicate pass over 20,000 rows.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>

#include "db/Session.h"
#include "platform/GbkText.h"
#include "workspace/core/ColumnChecks.h"
#include "workspace/core/ColumnTypes.h"
#include "workspace/core/IdNumber.h"
#include "workspace/core/ReportCleaning.h"
#include "workspace/core/ReportLogLines.h"
#include "workspace/core/ReportUpload.h"

#ifdef TARNWELL_BENCH_GRID
#include "grid/CGridCtrl.h"
#include "workspace/GridChecks.h"
#include "workspace/ReportGrid.h"
#endif

using namespace workspace;

namespace {

const QString kTable = QStringLiteral("表_基准名单");
const QString kTown = QStringLiteral("城关镇");
const QString kSchool = QStringLiteral("城关第一小学");

// Data columns and their keywords: 18 of them, so with township and school 20 grid columns.
const QStringList kColumns = {"姓名", "身份证号", "性别", "学段", "年级", "资助类别", "资助金额", "监护人", "联系电话",
                              "家庭住址", "备注一", "备注二", "备注三", "备注四", "备注五", "备注六", "备注七", "备注八"};
// There is one keyword per entry of kColumns, matched by position. Data column k is checked under
// kKeywords.at(k).
const QStringList kKeywords = {"非空", "身份证不重复", "文本类型", "学段", "年级", "贫困类型", "数值", "文本类型", "文本类型",
                               "文本类型", "文本类型", "文本类型", "文本类型", "文本类型", "文本类型", "文本类型", "文本类型", "文本类型"};

db::ConnectionSettings Settings()
{
    db::ConnectionSettings s;
    s.host = qEnvironmentVariable("TARNWELL_DB_HOST", QStringLiteral("127.0.0.1"));
    s.port = qEnvironmentVariableIntValue("TARNWELL_DB_PORT");
    s.database = qEnvironmentVariable("TARNWELL_DB_NAME");
    s.user = qEnvironmentVariable("TARNWELL_DB_USER");
    s.password = qEnvironmentVariable("TARNWELL_DB_PASSWORD");
    return s;
}

// Builds a 17-character body from the prefix and serial + 200000000 padded to ten digits. It then
// appends the first character of 0–9 or X that IsValidIdNumber accepts. Serial 5 gives the body
// 43030210200000005. If no character passes, 0 is appended.
QString IdNumber(int serial)
{
    const QString body = QStringLiteral("4303021%1").arg(200000000 + serial, 10, 10, QLatin1Char('0'));
    for (const QChar check : QStringLiteral("0123456789X")) {
        if (IsValidIdNumber(body + check))
            return body + check;
    }
    return body + u'0';
}

// Each row holds town and school, then the 18 data columns in kColumns order, so data column k
// sits at index k + 2. The name is surname i % 8 with given name (i / 8) % 8. Amounts step 500,
// 750 … 2000 by i % 7; i = 3 gives 1250. serialBase keeps the ID numbers of separate calls apart.
ReportRows MakeRows(int count, const QString& town, const QString& school, int serialBase)
{
    const QStringList surnames = {"张", "李", "王", "赵", "刘", "陈", "杨", "黄"};
    // Two given names carry a space and an apostrophe, so the cleaning and the SQL quoting both
    // meet such text.
    const QStringList given = {"小明", "秀英", "建国", "丽 华", "志强", "O'Neil", "雨桐", "子涵"};
    ReportRows rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        QStringList row = {town, school};
        row << surnames.at(i % surnames.size()) + given.at((i / 8) % given.size())
            << IdNumber(serialBase + i) << (i % 2 ? "男" : "女") << StageChoices().at(i % StageChoices().size())
            << GradeChoices().at(i % GradeChoices().size()) << PovertyTypeChoices().at(i % PovertyTypeChoices().size())
            << QString::number(500 + i % 7 * 250) << surnames.at((i + 3) % surnames.size()) + QStringLiteral("父")
            << QStringLiteral("1380731%1").arg(i, 4, 10, QLatin1Char('0'))
            << QStringLiteral("城关镇幸福村%1组").arg(i % 12 + 1);
        // There are eight note columns: even k gives the batch text with k in it, odd k a fixed
        // word.
        for (int k = 0; k < 8; ++k)
            row << (k % 2 ? QStringLiteral("无") : QStringLiteral("已核实 第%1批").arg(k));
        rows.push_back(row);
    }
    return rows;
}

QStringList HeaderNames()
{
    // Returns 21 names: id, township, school and the 18 data columns.
    return QStringList({"id", "乡镇", "学校"}) + kColumns;
}

ReportRequest Request(const ReportRows& rows)
{
    ReportRequest r;
    r.table = kTable;
    r.town = kTown;
    r.school = kSchool;
    r.columnNames = HeaderNames();
    r.rows = rows;
    return r;
}

#ifndef TARNWELL_BENCH_GRID
// The checks a report runs over the rows; true when no cell is marked.
bool CheckRows(ReportRows& rows)
{
    bool clean = true;
    QStringList texts;
    // Plain columns are skipped. Each checked column is copied into texts, checked, and copied
    // back, so the rows end up holding texts as it stands after the checks. Because &&
    // short-circuits, once clean is false the later DuplicateIndexes and GBK calls no longer run.
    for (int k = 0; k < kKeywords.size(); ++k) {
        const ColumnRule rule = RuleFor(kKeywords.at(k));
        if (rule.kind == ColumnKind::Plain)
            continue;
        // The offset of 2 skips township and school.
        const int col = k + 2;
        texts.clear();
        texts.reserve(static_cast<qsizetype>(rows.size()));
        for (const QStringList& row : rows)
            texts << row.at(col);
        for (const CellVerdict& v : CheckColumn(rule, texts))
            clean = clean && v.mark != CellMark::Error;
        if (rule.kind == ColumnKind::UniqueIdNumber)
            clean = clean && DuplicateIndexes(texts).empty();
        for (size_t r = 0; r < rows.size(); ++r)
            rows[r][col] = texts.at(static_cast<qsizetype>(r));
    }
    // The last pass needs a GBK form for every cell of every row, township and school included.
    for (const QStringList& row : rows)
        for (const QString& cell : row)
            clean = clean && FirstCharWithoutGbkForm(cell).isEmpty();
    return clean;
}
#endif

// Declared early because OurReport calls it before its definition.
double Upload(const ReportRows& rows);

#ifdef TARNWELL_BENCH_GRID
// The main grid after loading: header row, row numbers, township and school, data.
void FillGrid(CGridCtrl& grid, const ReportRows& rows)
{
    const QStringList names = HeaderNames();
    // The grid has one row more than the data for the header, and one column per header name.
    grid.SetRows(static_cast<int>(rows.size()) + 1);
    grid.SetColumns(static_cast<int>(names.size()));
    grid.SetFixedRows(1);
    grid.SetFixedColumns(1);
    // Headers start at column 1, so the name id at index 0 is never written. Column 0 holds row
    // numbers 1..n, and row value c goes to column c + 1.
    for (int c = 1; c < names.size(); ++c)
        grid.SetCellText(0, c, names.at(c));
    for (size_t r = 0; r < rows.size(); ++r) {
        grid.SetCellText(static_cast<int>(r) + 1, 0, QString::number(r + 1));
        for (int c = 0; c < rows[r].size(); ++c)
            grid.SetCellText(static_cast<int>(r) + 1, c + 1, rows[r].at(c));
    }
}

// The checks of a report, on the grid: the column pass, the duplicate pass, characters
// without a GBK form, and the colour scan.
bool CheckGrid(CGridCtrl& grid)
{
    ApplyColumnTypes(grid, kKeywords);
    MarkDuplicateIds(grid, kKeywords);
    MarkCellsWithoutGbkForm(grid, HeaderNames(), kKeywords);
    return ShowMarkedCells(grid) == 0;
}
#endif

// The grid build fills the grid before the timer starts, then times cleaning, checks and the
// snapshot. The plain build also times the copy of source. Upload's own seconds, which include
// opening its session, are added to the result.
double OurReport(const ReportRows& source)
{
#ifdef TARNWELL_BENCH_GRID
    CGridCtrl grid;
    FillGrid(grid, source);
    QElapsedTimer timer;
    timer.start();
    CleanGridForReport(grid);
    // Exits the whole process with 1, so bench data that fails its checks stops every measurement.
    if (!CheckGrid(grid)) {
        fprintf(stderr, "report_5k: the bench data does not pass the checks\n");
        exit(1);
    }
    const ReportRows rows = SnapshotReportRows(grid);
#else
    QElapsedTimer timer;
    timer.start();
    ReportRows rows = source;
    CleanReportRows(rows);
    if (!CheckRows(rows)) {
        fprintf(stderr, "report_5k: the bench data does not pass the checks\n");
        exit(1);
    }
#endif
    return timer.nsecsElapsed() / 1e9 + Upload(rows);
}

// Opens the upload's session and replaces the school's rows; seconds taken.
double Upload(const ReportRows& rows)
{
    QElapsedTimer timer;
    timer.start();
    db::Session session(Settings());
    if (!session.Open()) {
        fprintf(stderr, "report_5k: no session: %s\n", qPrintable(session.ErrorText()));
        exit(1);
    }
    ReportLogLines log;
    const UploadResult result = UploadReport(session, Request(rows), log);
    // The upload also fails when the inserted count differs from the rows sent; the upload log is
    // then printed.
    if (result.outcome != UploadOutcome::Reported || result.inserted != rows.size()) {
        fprintf(stderr, "report_5k: upload failed: %s\n", qPrintable(log.Text()));
        exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
}

// The same statements in a file, sent by the mariadb client in one transaction.
QString WritePeerScript(const ReportRows& grid)
{
    // The rows are cleaned with CleanReportRows so the peer inserts the same values. INSERTs are
    // split by the byte limit MaxStatementBytes gives for this session. With autocommit off and
    // the DELETE first, the client's run is one transaction ending in COMMIT.
    ReportRows rows = grid;
    CleanReportRows(rows);
    db::Session session(Settings());
    session.Open();
    const ReportRequest request = Request(rows);
    const InsertPlan plan = BuildInsertStatements(session, request, MaxStatementBytes(session));
    const QString path = qEnvironmentVariable("TARNWELL_BENCH_TMP", QStringLiteral("/tmp")) + "/report_5k.sql";
    QFile file(path);
    // Truncate makes every call rewrite the script in full.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("SET autocommit=0;\n");
    file.write(DeleteReportStatement(session, request).Bytes() + ";\n");
    for (const InsertStatement& s : plan.statements)
        file.write(s.text.Bytes() + "\n");
    file.write("COMMIT;\n");
    return path;
}

// The timer includes starting the client and its login. The password follows -p with no space;
// with a space the client would prompt instead. The script arrives as standard input. A ten-minute
// timeout or a non-zero exit ends the bench with 1.
double PeerReport(const QString& script, bool compressed)
{
    const db::ConnectionSettings s = Settings();
    QProcess client;
    client.setStandardInputFile(script);
    QElapsedTimer timer;
    timer.start();
    client.start(qEnvironmentVariable("TARNWELL_BENCH_CLIENT", QStringLiteral("mariadb")),
                 {"--no-defaults", "-h", s.host, "-P", QString::number(s.port), "-u", s.user, "-p" + s.password,
                  "--default-character-set=gbk", compressed ? "--compress" : "--skip-compress", s.database});
    if (!client.waitForFinished(600000) || client.exitCode() != 0) {
        fprintf(stderr, "report_5k: the peer failed: %s\n", client.readAllStandardError().constData());
        exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
}

// Recreates the table with an auto-increment id, township, school and one text column per kColumns
// entry, then uploads both row sets. Each request takes town and school from its rows' first row,
// so neither set may be empty.
void Setup(const ReportRows& ours, const ReportRows& others)
{
    db::Session session(Settings());
    if (!session.Open()) {
        fprintf(stderr, "report_5k: no server: %s\n", qPrintable(session.ErrorText()));
        exit(1);
    }
    QString create = QStringLiteral("CREATE TABLE %1 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,").arg(kTable);
    for (const QString& c : kColumns)
        create += c + QStringLiteral("  text,");
    create += QStringLiteral("PRIMARY KEY ( id ));");
    session.Execute(QStringLiteral("DROP TABLE IF EXISTS ") + kTable);
    session.Execute(create);
    ReportLogLines log;
    for (const ReportRows* rows : {&ours, &others}) {
        ReportRequest r = Request(*rows);
        r.town = rows->front().at(0);
        r.school = rows->front().at(1);
        UploadReport(session, r, log);
    }
}

// v is taken by value, so sorting leaves the caller's vector untouched. With 9 values index 4 is
// the middle; with 5 it is index 2. v must not be empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void ReportBench()
{
    const ReportRows grid = MakeRows(5000, kTown, kSchool, 0);
    // The second school uses serial base 100000, so its ID numbers (100000–104999) never meet ours
    // (0–4999). Its 5000 rows stay in the table while each report replaces our school's rows.
    Setup(grid, MakeRows(5000, kTown, QStringLiteral("县职业中专"), 100000));
    const QString script = WritePeerScript(grid);
    std::vector<double> ours, peer, compressed;
    // Each of the nine rounds runs ours, then the plain peer, then the compressed peer, so passing
    // load on the machine falls on all three alike. A ratio above 1 means ours took longer; for
    // example 1.2 / 0.8 prints 1.50.
    for (int i = 0; i < 9; ++i) {
        ours.push_back(OurReport(grid));
        peer.push_back(PeerReport(script, false));
        compressed.push_back(PeerReport(script, true));
    }
    const double o = Median(ours), p = Median(peer), c = Median(compressed);
    printf("report_5k: ours=%.3f peer=%.3f ratio=%.2f peer_compressed=%.3f ratio_compressed=%.2f\n", o, p, o / p, c, o / c);
}

void ChecksBench()
{
    // Every run checks a fresh copy of the 20,000 rows, so no run sees cells an earlier run
    // changed.
    const ReportRows source = MakeRows(20000, kTown, kSchool, 0);
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
#ifdef TARNWELL_BENCH_GRID
        CGridCtrl grid;
        FillGrid(grid, source);
        QElapsedTimer timer;
        timer.start();
        // In the grid build only the column and duplicate passes are timed. The plain build times
        // all of CheckRows, GBK pass included, and ignores its result.
        ApplyColumnTypes(grid, kKeywords);
        MarkDuplicateIds(grid, kKeywords);
#else
        ReportRows rows = source;
        QElapsedTimer timer;
        timer.start();
        CheckRows(rows);
#endif
        times.push_back(timer.nsecsElapsed() / 1e9);
    }
    printf("checks_20k: ours=%.3f\n", Median(times));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ReportBench();
    ChecksBench();
    fflush(stdout);
    return 0;
}
