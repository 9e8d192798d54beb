/*
 * Tests the export side of the workspace. It covers CSV lines and files written as GBK with CRLF
 * endings and guarded against spreadsheet conversion, and XLSX workbooks whose layout is read back
 * by a Python helper script and by a headless spreadsheet program. It also covers the
 * temporary-file scheme that keeps the target untouched on cancel or failure, the removal of
 * hidden leftovers of killed exports, and the amount merge that folds rows sharing an ID into one.
 * External checks run as child processes through RunProgram. One disabled test exists only so that
 * another test can launch it in a child process and kill it mid-export.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <limits>

#include "TestPrint.h"
#include "office/ExcelWorkbook.h"
#include "platform/GbkText.h"
#include "workspace/core/AmountMerge.h"
#include "workspace/core/CsvExport.h"
#include "workspace/core/ExportTemp.h"
#include "workspace/core/WorkbookExport.h"

using namespace workspace;

namespace {

// A missing or unreadable file reads as empty, which compares unequal to any expected content.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Gbk(const QString& text)
{
    // Keeps only the bytes of EncodeGbk's result; the expected lines in these tests hold only text
    // that has a GBK form.
    return platform::EncodeGbk(text).bytes;
}

// What a program prints, or the failure with its error output.
QString RunProgram(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(program, args);
    // A timeout (two minutes by default) or a nonzero exit gives FAILED: followed by the error
    // output, so callers test for that prefix, not for a status.
    if (!p.waitForFinished(timeoutMs) || p.exitCode() != 0)
        return QStringLiteral("FAILED: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

QJsonObject WorkbookFacts(const QString& path)
{
    // The helper script prints one JSON object describing the workbook. A FAILED text parses to an
    // empty object, so the check below reports the error before any field lookup fails.
    const QString out = RunProgram(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral(TARNWELL_TEST_DATA_DIR "/workspace/workbook_facts.py"), path});
    EXPECT_FALSE(out.startsWith(QLatin1String("FAILED"))) << out.toStdString();
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

QStringList Entries(const QString& dir)
{
    // Hidden files are listed too, so the dot-prefixed .part files that exports write are caught
    // if they are left behind.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

}  // namespace

TEST(CsvExport, FieldsQuotedProtectedAndWrittenAsGbkWithCrLf)
{
    // Worked example for the HYPERLINK case: the formula form ="..." doubles each inner quote
    // once. The field then holds quotes, so CSV quoting doubles them all again and each quote of
    // the original text ends up as four.
    struct Case {
        QStringList fields;
        QString line;
    } cases[] = {
        {{"乡镇", "学校", "姓名", "身份证号"}, "乡镇,学校,姓名,身份证号\r\n"},
        // Long digit strings and those with a leading zero become a formula giving back the
        // text, in every column; 9 digits, a single 0, an ID ending in X and signed numbers stay.
        {{"440304198001010050", "123456789", "44030419800101005X", "1234567890"},
         "=\"440304198001010050\",123456789,44030419800101005X,=\"1234567890\"\r\n"},
        {{"061000", "007", "0", "-1.5", "+3"}, "=\"061000\",=\"007\",0,-1.5,=\"+3\"\r\n"},
        // Whatever a spreadsheet reads as a date, fraction or scientific number; amounts stay.
        {{"1/2", "3-2", "12E3", "1,234.50", "1500.50"}, "=\"1/2\",=\"3-2\",=\"12E3\",\"1,234.50\",1500.50\r\n"},
        // Formula-leading texts are held in a text literal.
        {{"=1+1", "@SUM(A1)", "+1+2", "-", "\tx"}, "=\"=1+1\",=\"@SUM(A1)\",=\"+1+2\",=\"-\",=\"\tx\"\r\n"},
        {{"=HYPERLINK(\"x\",\"y\")"}, "\"=\"\"=HYPERLINK(\"\"\"\"x\"\"\"\",\"\"\"\"y\"\"\"\")\"\"\"\r\n"},
        // Beyond what a formula holds: a tab in front, inside the quotes of a quoted field.
        {{"=a\nb", "=" + QString(255, u'9')}, "\"\t=a\nb\",\t=" + QString(255, u'9') + "\r\n"},
        {{"a,b", "say \"hi\"", "two\nlines", ""}, "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n"},
        {{"", ""}, ",\r\n"},
        // A digit run too long for a formula; a digit-led text that is not a number stays plain.
        {{QString(256, u'1'), "2组", "第2小学"}, "\t" + QString(256, u'1') + ",2组,第2小学\r\n"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    std::vector<QStringList> rows;
    QByteArray expected;
    // Each case is checked alone through AppendCsvLine and also collected, so the whole file must
    // equal the concatenation of the single lines.
    for (const Case& c : cases) {
        rows.push_back(c.fields);
        expected += Gbk(c.line);
        QByteArray one;
        ASSERT_TRUE(AppendCsvLine(&one, c.fields));
        EXPECT_EQ(one, Gbk(c.line)) << c.line.toStdString();
    }
    ASSERT_TRUE(WriteCsvFile(path, rows).Done());
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(bytes, expected);
    // No UTF-8 byte-order mark is written; the file is GBK bytes from its first byte.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));

    // A CSV reader with the GBK codec gets the fields back, comma and quote included.
    const QString read = RunProgram(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"),
                              QStringLiteral("import csv,json,sys\n"
                                             "rows=list(csv.reader(open(sys.argv[1],encoding='gbk',newline='')))\n"
                                             "print(json.dumps(rows[7], ensure_ascii=False))"),
                              path});
    // rows[7] is the eighth case, with a comma, doubled quotes, a newline inside a field and an
    // empty last field. The quoted newline of the case before it does not shift the count, because
    // the reader keeps a quoted newline inside its field.
    EXPECT_EQ(read.trimmed(), QStringLiteral("[\"a,b\", \"say \\\"hi\\\"\", \"two\\nlines\", \"\"]"));
}

// Which texts a spreadsheet would turn into something else: every kind of value it reads, and
// what stays text or a plain number.
TEST(CsvExport, TextsASpreadsheetWouldReadAsValuesAreProtected)
{
    // Each entry must come out as a formula: signs, fractions, dates and times in several forms,
    // percentages, currency, booleans, padded or bracketed numbers, full-width digits, separators
    // that are not three-digit groups, and numbers with more digits than a spreadsheet keeps
    // exactly.
    const char* const protect[] = {
        "+8613812345678", "+5", "1/2", "3-2", "12E3", "1e-5", "5%", "1 1/2", "12:30", "10:30:15", "3:00 PM",
        "9 a", "2024-01-05", "2024/1/5", "2024年1月5日", "1月5日", "上午9:00", "Jan 5", "5-Mar", "TRUE", "false",
        "$5", "￥5", " 500", "500 ", "(5)", ".5", "5.", "-0", "-0.00", "00.5", "１２３", "1,50", "1,2,3",
        "1.2.3", "1234567890.5", "0.1234567890123456", "-", "-1-2", "-x",
    };
    for (const char* text : protect)
        EXPECT_EQ(CsvFormOf(QString::fromUtf8(text)), CsvFieldForm::Formula) << text;
    // Each entry must stay plain: the empty field, integers and decimals with well-formed
    // thousands groups, an ID ending in X, and texts that a spreadsheet keeps as text.
    const char* const plain[] = {
        "", "0", "500", "-1.5", "1500.50", "0.05", "1,234.50", "-2,500", "1,000,000.05", "123456789.5",
        "44030419800101005X", "2组", "第2小学", "张三", "May", "A", "白岩镇 1", "#N/A", "a,b",
    };
    for (const char* text : plain)
        EXPECT_EQ(CsvFormOf(QString::fromUtf8(text)), CsvFieldForm::Plain) << text;
}

TEST(CsvExport, SuffixAddedOnlyWhenMissing)
{
    // Only a trailing .csv counts, in any letter case; report.csv.bak still gets .csv added after
    // .bak.
    const std::pair<QString, QString> cases[] = {
        {"/d/20260101", "/d/20260101.csv"},
        {"/d/report.csv", "/d/report.csv"},
        {"/d/REPORT.CSV", "/d/REPORT.CSV"},
        {"/d/report.csv.bak", "/d/report.csv.bak.csv"},
    };
    for (const auto& [chosen, written] : cases)
        EXPECT_EQ(WithCsvSuffix(chosen), written);
}

TEST(CsvExport, CancelledOrFailedLeavesNothingUnderTheName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    // Ten thousand rows give the export progress to report between its start and its end.
    std::vector<QStringList> rows(10000, QStringList{QStringLiteral("甲"), QStringLiteral("1")});

    // Cancelled midway: no file, no leftovers.
    ExportResult r = WriteCsvFile(path, rows, [](qint64 done, qint64) { return done == 0; });
    EXPECT_EQ(r.outcome, ExportOutcome::Cancelled);
    // Nothing at all is left, the temporary file included.
    EXPECT_TRUE(Entries(dir.path()).isEmpty()) << Entries(dir.path()).join(u' ').toStdString();

    // An earlier file under the name survives a cancelled export as it was.
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    r = WriteCsvFile(path, rows, [](qint64 done, qint64) { return done == 0; });
    EXPECT_EQ(r.outcome, ExportOutcome::Cancelled);
    EXPECT_EQ(ReadAll(path), QByteArray("old"));

    // A character with no GBK form is refused, naming where it is; the old file stays.
    rows[1][0] = QStringLiteral("张\U0001F600");
    r = WriteCsvFile(path, rows);
    EXPECT_EQ(r.outcome, ExportOutcome::Failed);
    EXPECT_TRUE(r.error.contains(QStringLiteral("第 2 行第 1 列"))) << r.error.toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray("old"));
    // Only the old file remains: the failed export's temporary file was removed as well.
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("list.csv")});

    // A folder that does not exist: the file cannot be created.
    r = WriteCsvFile(dir.filePath(QStringLiteral("missing/list.csv")), {{QStringLiteral("a")}});
    EXPECT_EQ(r.outcome, ExportOutcome::Failed);
    // notCreated is what a missing target folder is reported by, besides the Failed outcome.
    EXPECT_TRUE(r.notCreated);
}

TEST(WorkbookExport, TextColumnsAreTownSchoolAndEveryNonNumberColumn)
{
    // Columns 0 and 1 (town and school) are always text, and the keyword list starts at column 2.
    // Only 数值 gives a number column, and columns past the list stay text. So five columns with
    // keywords 数值, none and 身份证号 give true, true, false, true, true.
    const std::vector<bool> expected{true, true, false, true, true};
    EXPECT_EQ(ExportTextColumns({QStringLiteral("数值"), QString(), QStringLiteral("身份证号")}, 5), expected);
    EXPECT_EQ(ExportTextColumns({}, 2), (std::vector<bool>{true, true}));
}

TEST(WorkbookExport, TableLayoutAsASpreadsheetReaderSeesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("表.xlsx"));
    TableSheet sheet;
    sheet.name = QStringLiteral("sheet1");
    sheet.title = QStringLiteral("学生资助表");
    sheet.header = QStringList{"乡镇", "学校", "姓名", "身份证号", "金额"};
    sheet.rows = {{"城关镇", "一小", "张三", "440304198001010050", "500"},
                  {"城关镇", "一小", "李四", "007", "1500.5"}};
    // With keywords none, 身份证 and 数值, only column 4 (the amount) holds numbers, so column D keeps
    // the IDs as text and column E holds numbers.
    sheet.textColumns = ExportTextColumns({QString(), QStringLiteral("身份证"), QStringLiteral("数值")}, 5);
    ASSERT_TRUE(WriteTableWorkbook(path, {sheet}).Done());
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("表.xlsx")});

    // The helper's JSON gives the sheet names and, for each sheet, merged ranges, row heights and
    // cells keyed by address with value, font size, boldness, alignment, number format, type and
    // borders.
    const QJsonObject facts = WorkbookFacts(path);
    EXPECT_EQ(facts[u"sheets"].toVariant().toStringList(), QStringList{"sheet1"});
    const QJsonObject s = facts[u"data"][u"sheet1"].toObject();
    // The title fills A1 merged across all five columns; the header is on row 2 and the data
    // starts on row 3.
    EXPECT_EQ(s[u"merged"].toVariant().toStringList(), QStringList{"A1:E1"});
    EXPECT_EQ(s[u"row2height"].toDouble(), 30.0);
    const QJsonObject cells = s[u"cells"].toObject();
    auto cell = [&](const char* name) { return cells[QLatin1String(name)].toObject(); };
    EXPECT_EQ(cell("A1")[u"value"].toString(), QStringLiteral("学生资助表"));
    EXPECT_EQ(cell("A1")[u"size"].toDouble(), 20.0);
    EXPECT_FALSE(cell("A1")[u"bold"].toBool());
    for (const char* h : {"A2", "B2", "C2", "D2", "E2"})
        EXPECT_EQ(cell(h)[u"align"].toString(), QStringLiteral("center")) << h;
    EXPECT_EQ(cell("D2")[u"value"].toString(), QStringLiteral("身份证号"));
    // IDs stay text, leading zeros included; the number column holds numbers.
    EXPECT_EQ(cell("D3")[u"value"].toString(), QStringLiteral("440304198001010050"));
    // @ is the text number format, which is what keeps the leading zeros of 007 below.
    EXPECT_EQ(cell("D3")[u"format"].toString(), QStringLiteral("@"));
    EXPECT_EQ(cell("D4")[u"value"].toString(), QStringLiteral("007"));
    EXPECT_EQ(cell("E3")[u"value"].toDouble(), 500.0);
    EXPECT_NE(cell("E3")[u"type"].toString(), QStringLiteral("str"));
    EXPECT_EQ(cell("E4")[u"value"].toDouble(), 1500.5);
    // Thin lines around and inside A2:E4, none outside.
    for (const char* b : {"A2", "C3", "E4", "A4", "E2"})
        EXPECT_EQ(cell(b)[u"borders"].toString(), QStringLiteral("LTRB")) << b;
    EXPECT_TRUE(cell("A5").isEmpty());
    EXPECT_TRUE(cell("F3").isEmpty());

    // A spreadsheet program reads the same: the ID in full, not 4.4E+17.
    const QString outDir = dir.filePath(QStringLiteral("lo"));
    // The spreadsheet program gets a profile directory of its own inside the temporary folder, so
    // a desktop profile is neither read nor changed.
    const QString converted = RunProgram(QStringLiteral("libreoffice"),
                                  {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                                   QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
                                   QStringLiteral("--outdir"), outDir, path});
    ASSERT_FALSE(converted.startsWith(QLatin1String("FAILED"))) << converted.toStdString();
    // The converter names its output after the input file, with the csv suffix, in outDir.
    const QStringList lines = QString::fromUtf8(ReadAll(outDir + QStringLiteral("/表.csv"))).split(u'\n');
    ASSERT_GE(lines.size(), 4) << converted.toStdString();
    // Row 1 shows the title followed by the four empty cells of its merge.
    EXPECT_EQ(lines[0].trimmed(), QStringLiteral("学生资助表,,,,"));
    EXPECT_EQ(lines[1].trimmed(), QStringLiteral("乡镇,学校,姓名,身份证号,金额"));
    EXPECT_EQ(lines[2].trimmed(), QStringLiteral("城关镇,一小,张三,440304198001010050,500"));
    EXPECT_EQ(lines[3].trimmed(), QStringLiteral("城关镇,一小,李四,007,1500.5"));
}

TEST(WorkbookExport, CancelledOrFailedKeepsWhatWasThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.xlsx"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    TableSheet sheet;
    sheet.name = QStringLiteral("sheet1");
    sheet.header = QStringList{"a", "b"};
    sheet.rows.assign(2000, QStringList{"1", "2"});
    sheet.textColumns = {true, true};
    // Cancelled while the rows are written, or while the file is saved.
    for (auto keepGoing : {std::function<bool(qint64, qint64)>([](qint64 done, qint64) { return done < 1000; }),
                           std::function<bool(qint64, qint64)>([&](qint64, qint64) {
                               // Once the workbook has been saved under its temporary name.
                               for (const QFileInfo& f : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden))
                                   if (f.fileName().endsWith(QLatin1String(".part")) && f.size() > 0)
                                       return false;
                               return true;
                           })}) {
        const ExportResult r = WriteTableWorkbook(path, {sheet}, keepGoing);
        EXPECT_EQ(r.outcome, ExportOutcome::Cancelled);
        // In both cases the old content is still in place and no .part file is left.
        EXPECT_EQ(ReadAll(path), QByteArray("old"));
        EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("x.xlsx")});
    }
    ExportResult r;

    // A failure while building (a sheet name a workbook cannot hold) is reported, not saved.
    sheet.name = QStringLiteral("a/b");
    r = WriteTableWorkbook(path, {sheet});
    EXPECT_EQ(r.outcome, ExportOutcome::Failed);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(ReadAll(path), QByteArray("old"));
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("x.xlsx")});

    // The sheet name is still invalid here, but the missing folder is what is checked: notCreated
    // is set.
    r = WriteTableWorkbook(dir.filePath(QStringLiteral("missing/x.xlsx")), {sheet});
    EXPECT_TRUE(r.notCreated);
}

// Run by the next test in a process of its own, which it kills in the middle of the export.
TEST(ExportLeftovers, DISABLED_ExportHeldUntilKilled)
{
    // Parent and child share the record path and the target through the environment, since the
    // child is another process of this same test program.
    SetExportTempRecord(qEnvironmentVariable("TARNWELL_EXPORT_RECORD"));
    const QString target = qEnvironmentVariable("TARNWELL_HELD_EXPORT");
    // The progress callback prints held, flushes so the parent sees it through the pipe, then
    // sleeps for good. The export stays stopped midway, with its temporary file on disk, until the
    // parent kills the process.
    auto hold = [](qint64, qint64) {
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
        return true;
    };
    // The target's suffix chooses the writer, so one child serves the workbook cases and the CSV
    // case.
    if (target.endsWith(QLatin1String(".csv"))) {
        WriteCsvFile(target, {{QStringLiteral("a")}}, hold);
    } else {
        TableSheet sheet;
        sheet.name = QStringLiteral("sheet1");
        sheet.header = QStringList{"a"};
        sheet.rows.assign(10, QStringList{"1"});
        WriteTableWorkbook(target, {sheet}, hold);
    }
}

// A killed export leaves its hidden file behind; the next start, or the next export, removes
// it, and nothing of an export still under way.
TEST(ExportLeftovers, AKilledExportsFileGoesAtTheNextStartOrExport)
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("state/exports"));
    // The parent sets the same record path it passes to the child, which is how the parent's
    // cleanup finds the killed child's file.
    SetExportTempRecord(record);
    const QString list = dir.filePath(QStringLiteral("list.xlsx"));
    // Each case names the target the killed child was writing, the step that follows (a start-up
    // cleanup, a workbook export or a CSV export) and which visible files should remain besides
    // ours.
    const struct {
        const char* name;
        QString killed;
        std::function<void()> next;
        QStringList left;
    } cases[] = {
        {"start", list, [] { EXPECT_EQ(RemoveExportLeftovers(), 1); }, {}},
        {"workbook export", list, [&] {
             TableSheet sheet;
             sheet.name = QStringLiteral("s");
             EXPECT_TRUE(WriteTableWorkbook(list, {sheet}).Done());
         },
         {QStringLiteral("list.xlsx")}},
        {"csv export", dir.filePath(QStringLiteral("list.csv")),
         [&] { EXPECT_TRUE(WriteCsvFile(dir.filePath(QStringLiteral("other.csv")), {{QStringLiteral("a")}}).Done()); },
         {QStringLiteral("list.xlsx"), QStringLiteral("other.csv")}},
    };
    for (const auto& c : cases) {
        // An export of this process under way keeps its file.
        ExportTempFile ours(dir.filePath(QStringLiteral("ours.xlsx")));
        ASSERT_TRUE(ours.Ok());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWELL_EXPORT_RECORD"), record);
        env.insert(QStringLiteral("TARNWELL_HELD_EXPORT"), c.killed);
        child.setProcessEnvironment(env);
        // Runs this same test program with only the disabled helper test enabled.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=ExportLeftovers.DISABLED_ExportHeldUntilKilled")});
        // Reads until the child has printed held; each wait is bounded at a minute and fails the
        // case on timeout.
        while (!child.readAllStandardOutput().contains("held"))
            ASSERT_TRUE(child.waitForReadyRead(60000)) << c.name;
        // kill sends SIGKILL, so the child gets no chance to remove its temporary file.
        child.kill();
        child.waitForFinished();
        const QString leftover = QFileInfo(c.killed).fileName();
        auto parts = [&] { return QDir(dir.path()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden); };
        // Two .part files: ours and the child's, whose name holds the target's file name between
        // dots.
        ASSERT_EQ(parts().size(), 2) << c.name;
        EXPECT_TRUE(parts().filter(u'.' + leftover + u'.').size() == 1) << c.name;

        c.next();
        // After the next step only our own .part file is left: the child's was removed, the live
        // one of this process was not.
        EXPECT_EQ(parts(), QStringList{QFileInfo(ours.Path()).fileName()}) << c.name;
        // Visible files add up across cases: the list.xlsx written in the workbook case is still
        // there in the CSV case.
        QStringList left = QStringList(c.left) << QFileInfo(ours.Path()).fileName();
        left.sort();
        QStringList found = Entries(dir.path());
        found.sort();
        EXPECT_EQ(found, left) << c.name;
    }
    // Clears the record path, which points into a folder about to be removed, so that later tests
    // in this process do not use it.
    SetExportTempRecord(QString());
}

TEST(AmountMerge, GroupsFoldIntoTheirFirstRowWithTheExactTotal)
{
    using Rows = std::vector<QStringList>;
    // Row number, township, school, ID, amount.
    struct Case {
        const char* name;
        Rows rows;
        Rows merged;
        Rows split;
    } cases[] = {
        {"three rows of one household",
         {{"1", "t", "s", "44030419800101005X", "500"}, {"2", "t", "s", "44030419800101005X", "300"},
          {"3", "t", "s", "11", "9"}, {"4", "t", "s", "44030419800101005X", "200"}},
         {{"1", "t", "s", "44030419800101005X", "1000"}, {"3", "t", "s", "11", "9"}},
         {{"2", "t", "s", "44030419800101005X", "300"}, {"4", "t", "s", "44030419800101005X", "200"}}},
        {"x and X are one group; decimals count; an empty amount counts 0",
         {{"1", "t", "s", "1x", "1500.5"}, {"2", "t", "s", "1X", "20"}, {"3", "t", "s", "1x", ""}},
         {{"1", "t", "s", "1x", "1520.5"}},
         {{"2", "t", "s", "1X", "20"}, {"3", "t", "s", "1x", ""}}},
        {"cents add exactly, in the finest places of the group",
         {{"1", "t", "s", "a", "300.75"}, {"2", "t", "s", "a", "200.75"}, {"3", "t", "s", "a", " 10 "},
          {"4", "t", "s", "a", "+20"}, {"5", "t", "s", "b", "0.1"}, {"6", "t", "s", "b", "0.2"}},
         {{"1", "t", "s", "a", "531.50"}, {"5", "t", "s", "b", "0.3"}},
         {{"2", "t", "s", "a", "200.75"}, {"3", "t", "s", "a", " 10 "}, {"4", "t", "s", "a", "+20"},
          {"6", "t", "s", "b", "0.2"}}},
        {"thousands separators and signs",
         {{"1", "t", "s", "a", "1,500"}, {"2", "t", "s", "a", "500"}, {"3", "t", "s", "b", "-1,234,567.5"},
          {"4", "t", "s", "b", "0.25"}},
         {{"1", "t", "s", "a", "2000"}, {"3", "t", "s", "b", "-1234567.25"}},
         {{"2", "t", "s", "a", "500"}, {"4", "t", "s", "b", "0.25"}}},
        {"no repeated ID, empty IDs never merge, lone rows are not read",
         {{"1", "t", "s", "", "5"}, {"2", "t", "s", "", "6"}, {"3", "t", "s", "a", " 7元"}},
         {{"1", "t", "s", "", "5"}, {"2", "t", "s", "", "6"}, {"3", "t", "s", "a", " 7元"}},
         {}},
        {"same row number never merges",
         {{"1", "t", "s", "a", "5"}, {"1", "t", "s", "a", "6"}},
         {{"1", "t", "s", "a", "5"}, {"1", "t", "s", "a", "6"}},
         {}},
    };
    // Worked example: in the first case, ID 44030419800101005X sits on rows 1, 2 and 4, so row 1
    // gets 500+300+200 = 1000 and rows 2 and 4 go to split. In the third case, 300.75+200.75+10+20
    // = 531.50 keeps two decimals, and 0.1+0.2 gives exactly 0.3.
    for (const Case& c : cases) {
        // Column 3 holds the ID and column 4 the amount, counting columns from 0.
        const AmountMergeResult r = MergeAmountRows(c.rows, 3, 4);
        EXPECT_TRUE(r.Ok()) << c.name << r.error.toStdString();
        EXPECT_EQ(r.mergedRows, c.merged) << c.name;
        EXPECT_EQ(r.splitRows, c.split) << c.name;
    }
}

TEST(AmountMerge, AValueThatIsNoAmountRefusesTheMergeNamingItsCell)
{
    using Rows = std::vector<QStringList>;
    struct Case {
        Rows rows;
        QString error;
    } cases[] = {
        // The first row of a group is read once a second row joins it.
        {{{"1", "t", "s", "a", "7元"}, {"2", "t", "s", "b", "1"}, {"3", "t", "s", "a", "2"}},
         "第 1 行第 4 列的“7元”不是金额, 请改正后再合并."},
        {{{"1", "t", "s", "a", "1"}, {"2", "t", "s", "a", "1,50"}}, "第 2 行第 4 列的“1,50”不是金额, 请改正后再合并."},
        {{{"1", "t", "s", "a", "1"}, {"2", "t", "s", "a", "1.2.3"}}, "第 2 行第 4 列的“1.2.3”不是金额, 请改正后再合并."},
        {{{"1", "t", "s", "a", "1"}, {"2", "t", "s", "a", "壹佰"}}, "第 2 行第 4 列的“壹佰”不是金额, 请改正后再合并."},
        {{{"1", "t", "s", "a", "999999999999999999"}, {"2", "t", "s", "a", "0.5"}},
         "第 2 行第 4 列: 合计金额太大, 无法合并."},
    };
    // In the last case the total 999999999999999999.5 needs one decimal place, or
    // 9999999999999999995 units, which no qint64 holds, so the merge refuses it.
    for (const Case& c : cases)
        EXPECT_EQ(MergeAmountRows(c.rows, 3, 4).error, c.error);

    // Expected units and scale: -12.30 is -1230 at scale 2, .5 is 5 at scale 1, 5. is 5 at scale
    // 0, and a blank text is 0. Thousands groups must have exactly three digits, and separators,
    // exponents, inner blanks and a 19-digit text are refused.
    struct Text {
        const char* text;
        bool ok;
        qint64 units;
        int scale;
    } texts[] = {{"", true, 0, 0},         {"  ", true, 0, 0},        {"-12.30", true, -1230, 2},
                 {".5", true, 5, 1},       {"5.", true, 5, 0},        {"12,345,678", true, 12345678, 0},
                 {"1,2345", false, 0, 0},  {",500", false, 0, 0},     {"1,.5", false, 0, 0},
                 {"-", false, 0, 0},       {"1e5", false, 0, 0},      {"1 000", false, 0, 0},
                 {"1234567890123456789", false, 0, 0}};
    for (const Text& t : texts) {
        // Starts at -1, -1 so that a parse which leaves a field unset shows up.
        DecimalAmount a{-1, -1};
        EXPECT_EQ(ParseAmount(QString::fromUtf8(t.text), &a), t.ok) << t.text;
        if (t.ok) {
            EXPECT_EQ(a.units, t.units) << t.text;
            EXPECT_EQ(a.scale, t.scale) << t.text;
        }
    }
    // With fewer digits than the scale, a leading 0. is written after the sign: -5 at scale 2
    // gives -0.05.
    EXPECT_EQ(AmountText({-5, 2}), QStringLiteral("-0.05"));
    // The most negative qint64, whose magnitude no qint64 holds, is still written in full.
    EXPECT_EQ(AmountText({std::numeric_limits<qint64>::min(), 0}), QStringLiteral("-9223372036854775808"));
}

TEST(AmountMerge, ColumnNumbersMustNameTwoGridColumns)
{
    struct Case {
        const char* id;
        const char* amount;
        bool ok;
    } cases[] = {{"4", "5", true}, {"0", "5", true}, {"6", "5", false}, {"-1", "5", false},
                 {"4", "x", false}, {" 4 ", "5", true}, {"4", "4", false}, {"4", " 4", false}};
    // Columns count from 0 and must be below the count, 6. Blanks around a number are allowed, the
    // two columns must differ after trimming, and on any failure the outputs keep their -7.
    for (const Case& c : cases) {
        int id = -7, amount = -7;
        const QString problem = MergeColumnsProblem(QString::fromUtf8(c.id), QString::fromUtf8(c.amount), 6, &id, &amount);
        EXPECT_EQ(problem.isEmpty(), c.ok) << c.id << " " << c.amount;
        if (c.ok)
            EXPECT_EQ(id, QString::fromUtf8(c.id).trimmed().toInt());
        else
            EXPECT_EQ(id, -7);
    }
    int id = -7, amount = -7;
    EXPECT_EQ(MergeColumnsProblem(QStringLiteral("4"), QStringLiteral("4"), 6, &id, &amount),
              QStringLiteral("身份证号列和金额列不能是同一列."));
}

TEST(WorkbookExport, SheetWithoutRowsKeepsTitleHeaderAndBordersToTheGivenRow)
{
    // The merge's separated sheet when no ID repeats: made second, so it comes first and active.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.xlsx"));
    TableSheet merged;
    merged.name = QStringLiteral("金额合并的数据");
    merged.title = QStringLiteral("表");
    merged.header = QStringList{"乡镇", "学校", "金额"};
    merged.rows = {{"a", "b", "5"}, {"c", "d", "6"}};
    merged.textColumns = {true, true, false};
    // borderLastRow draws borders down to row 4 even though the split sheet has no data rows.
    merged.borderLastRow = 4;
    TableSheet split = merged;
    split.name = QStringLiteral("分离出的数据");
    split.rows.clear();
    ASSERT_TRUE(WriteTableWorkbook(path, {merged, split}).Done());
    const QJsonObject facts = WorkbookFacts(path);
    EXPECT_EQ(facts[u"sheets"].toVariant().toStringList(), QStringList({"分离出的数据", "金额合并的数据"}));
    EXPECT_EQ(facts[u"active"].toString(), QStringLiteral("分离出的数据"));
    const QJsonObject s = facts[u"data"][u"分离出的数据"].toObject();
    const QJsonObject cells = s[u"cells"].toObject();
    EXPECT_EQ(cells[u"A1"][u"value"].toString(), QStringLiteral("表"));
    EXPECT_EQ(cells[u"C2"][u"value"].toString(), QStringLiteral("金额"));
    // A3 exists only as a bordered empty cell: its value is JSON null, which a missing cell would
    // not give.
    EXPECT_TRUE(cells[u"A3"][u"value"].isNull());
    EXPECT_EQ(cells[u"C4"][u"borders"].toString(), QStringLiteral("LTRB"));
    // maxrow reaches 4 because of the bordered empty rows, not because of any data.
    EXPECT_EQ(s[u"maxrow"].toInt(), 4);
}
