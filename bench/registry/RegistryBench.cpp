// The registry benchmarks.
//   import FILE.xlsx        workbook to committed registry rows; prints "<seconds> <peak MiB>"
//   sql FILE.xlsx OUT.sql   the same rows as the statements the mariadb client loads (the peer)
//   compare STUDENTS        students against the registry in the comparison dialog, from the
//                           button to the filled grid; prints the first and the cached run
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStringEncoder>
#include <cstdio>
#include <sys/resource.h>

#include "ResidentMemory.h"
#include "db/ConnectionSettings.h"
#include "db/Session.h"
#include "grid/CGridCtrl.h"
#include "office/ExcelWorkbook.h"
#include "platform/TaskRunner.h"
#include "registry/ShoolDlgClass.h"
#include "registry/core/RegistryImport.h"

namespace {

// Returns the peak resident size of this process so far. On Linux ru_maxrss is in kilobytes, so
// dividing by 1024 gives MiB.
long PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The timer covers the whole import, including opening the session and the workbook. The function
// returns 1 if either cannot be opened, or if the outcome is anything but Imported.
int Import(const QString& path, qsizetype maxStatementBytes)
{
    QElapsedTimer clock;
    clock.start();
    db::Session session(db::Settings());
    if (!session.Open()) {
        std::fprintf(stderr, "registry bench: %s\n", qPrintable(session.ErrorText()));
        return 1;
    }
    office::ExcelWorkbook workbook;
    if (!workbook.OpenWorkbook(path)) {
        std::fprintf(stderr, "registry bench: %s\n", qPrintable(workbook.ErrorText()));
        return 1;
    }
    registry::ImportOptions options;
    options.maxStatementBytes = maxStatementBytes;
    const registry::ImportResult result = registry::ImportRegistry(session, workbook, {1, 2, 3, 4}, options);
    // Excel is quit before the outcome is checked, so it happens on both success and failure.
    workbook.QuitExcel();
    if (result.outcome != registry::ImportOutcome::Imported) {
        std::fprintf(stderr, "registry bench: %s\n", qPrintable(result.error));
        return 1;
    }
    // Prints three values: the seconds taken, the peak MiB and the number of rows inserted.
    std::printf("%.3f %ld %llu\n", clock.elapsed() / 1000.0, PeakMiB(), static_cast<unsigned long long>(result.inserted));
    return 0;
}

// Backslashes are escaped before quotes. Done the other way round, the backslash just added before
// each quote would be doubled. For a'b\c the result is 'a\'b\\c'.
QByteArray Quoted(QStringEncoder& gbk, const QString& text)
{
    QByteArray bytes = gbk.encode(text);
    bytes.replace("\\", "\\\\").replace("'", "\\'");
    return '\'' + bytes + '\'';
}

// Returns 1 without any message when the workbook or the output file cannot be opened.
int WriteSql(const QString& path, const QString& out)
{
    office::ExcelWorkbook workbook;
    if (!workbook.OpenWorkbook(path))
        return 1;
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    QStringEncoder gbk("GBK");
    file.write(gbk.encode(QStringLiteral("DROP TABLE IF EXISTS 扶贫库对照;CREATE TABLE 扶贫库对照 LIKE 全县建档立卡扶贫库;"
                                         "SET autocommit=0;\n")));
    const int rows = workbook.UsedRowCount();
    const QByteArray head = gbk.encode(QStringLiteral("INSERT INTO 扶贫库对照 (乡镇,行政村,姓名,证件号码) VALUES "));
    QByteArray statement;
    // Rows from kFirstDataRow to UsedRowCount are packed into multi-row INSERTs. A statement is
    // written once it passes 1 << 20 = 1,048,576 bytes, or at the last row. If UsedRowCount is
    // below kFirstDataRow, only the table setup and COMMIT are written.
    for (int r = registry::kFirstDataRow; r <= rows; ++r) {
        statement += statement.isEmpty() ? head : QByteArray(",");
        statement += '(' + Quoted(gbk, workbook.ReadCell(r, 1)) + ',' + Quoted(gbk, workbook.ReadCell(r, 2)) + ','
                     + Quoted(gbk, workbook.ReadCell(r, 3)) + ',' + Quoted(gbk, workbook.ReadCell(r, 4)) + ')';
        if (statement.size() > (1 << 20) || r == rows) {
            file.write(statement + ";\n");
            statement.clear();
        }
    }
    file.write("COMMIT;\n");
    return 0;
}

// Fills the dialog's grid with generated students, then times two presses of compare. Each press
// is timed up to ComparisonFinished plus one more event pass.
int Compare(int students)
{
    registry::ShoolDlgClass dialog;
    dialog.resize(1600, 900);
    dialog.show();
    CGridCtrl* grid = dialog.Grid();
    // Names as the registry bench workbook makes them, half of them present, and ID numbers.
    static const char16_t* surnames[] = {u"张", u"王", u"李", u"赵", u"刘", u"陈", u"杨", u"黄", u"周", u"吴"};
    static const char16_t* given[] = {u"伟", u"芳", u"娜", u"敏", u"静", u"丽", u"强", u"磊", u"军", u"洋", u"勇", u"艳"};
    QString text;
    for (int i = 0; i < students; ++i) {
        // Trace for i = 1: k = 37 picks surname 7, first given 37 / 10 % 12 = 3 and second given
        // 37 / 120 % 12 = 0. The ID is 44030419, then 60 + 37 = 97, then 00000037.
        const int k = i * 37;
        QString name = QString::fromUtf16(surnames[k % 10]) + QString::fromUtf16(given[k / 10 % 12]) +
                       QString::fromUtf16(given[k / 120 % 12]);
        if (i % 2)
            name += QStringLiteral("某");
        text += name + u'\t' + QStringLiteral("44030419%1%2").arg(60 + k % 40).arg(k, 8, 10, QLatin1Char('0')) + u'\n';
    }
    // Grows the grid to one header row plus one row per student before pasting at row 1, column 1.
    grid->AppendRows(students + 1 - grid->Rows());
    grid->PasteText(1, 1, text);
    QApplication::processEvents();

    double seconds[2] = {};
    for (double& s : seconds) {
        // The spy exists before OnCompare, so a finish signalled during the call is still
        // recorded. The wait allows ten minutes.
        QSignalSpy finished(&dialog, &registry::ShoolDlgClass::ComparisonFinished);
        QElapsedTimer clock;
        clock.start();
        dialog.OnCompare();
        if (!finished.wait(600000))
            return 1;
        QApplication::processEvents();  // the last results painted
        s = clock.elapsed() / 1000.0;
    }
    // The first and the last student must both have text in column 5, or the run counts as failed.
    if (grid->CellText(1, 5).isEmpty() || grid->CellText(students, 5).isEmpty())
        return 1;
    std::printf("%.3f %.3f %ld\n", seconds[0], seconds[1], PeakMiB());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Settings are loaded with an empty argument list, so only what LoadConnectionSettings finds
    // elsewhere applies.
    db::LoadConnectionSettings({}, db::Settings());
    if (args.size() >= 3 && args[1] == QLatin1String("import"))
        return Import(args[2], args.value(3).toLongLong());
    if (args.size() >= 4 && args[1] == QLatin1String("sql"))
        return WriteSql(args[2], args[3]);
    if (args.size() >= 3 && args[1] == QLatin1String("compare"))
        return Compare(args[2].toInt());
    std::fprintf(stderr, "usage: %s import FILE | sql FILE OUT | compare STUDENTS\n", argv[0]);
    return 2;
}
