/*
 * Drives the registry import dialog from start to finish against a test database. Each test writes
 * a workbook with one of three writers, types four column numbers into the dialog, has the
 * scripted prompter answer the file dialog and presses 确定. It then checks the status text, the
 * prompts shown, the registry's rows and that no extra registry tables remain. The fixture reseeds
 * the registry with two old rows before each test, so every failed or cancelled import is checked
 * against kOldRegistry. An observer in ImportOptions is called at named import steps with the
 * import's session, and tests use it to count statements, block the worker on semaphores or kill
 * its connection; a fault proxy breaks the connection at chosen statements.
 */
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

#include "RegistryWorkbooks.h"
#include "db/Session.h"
#include "platform/TaskRunner.h"
#include "registry/STUDENT_RUKU.h"
#include "support/FaultProxy.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using namespace registry;
using namespace registrytest;

namespace {

// Two rows in the "乡镇|行政村|姓名|证件号码" form that SeedRegistry takes; each refused, failed or cancelled
// import must leave RegistryRows() equal to exactly this list.
const QStringList kOldRegistry{"旧镇|旧村|旧人甲|111", "旧镇|旧村|旧人乙|222"};

class RegistryImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The returned settings are dropped here; the call is made before SeedRegistry writes the
        // old rows.
        testsupport::TestDatabase();
        SeedRegistry(kOldRegistry);
        // Starts each test with no recorded prompts, so Count() and Texts() hold only what the
        // test itself caused.
        m_prompts.Clear();
    }

    // Files go into the fixture's temporary directory, which is removed with the fixture.
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // Types the four column numbers into the open dialog, picks `path` and presses 确定; waits
    // for the import to end when it starts one.
    void Import(STUDENT_RUKU& dialog, const QStringList& columns, const QString& path)
    {
        // Each edit is cleared first because keyClicks appends; a dialog reused across cases would
        // otherwise hold "12" after typing "2" into an edit that holds "1". columns.value(i) gives
        // an empty text for a missing entry.
        for (int i = 0; i < 4; ++i) {
            QLineEdit* edit = dialog.ColumnEdit(i);
            edit->clear();
            QTest::keyClicks(edit, columns.value(i));
        }
        // The file choice is queued before the click, because the dialog asks for the file only
        // after 确定 is pressed.
        m_prompts.ChooseFile(path);
        // The spy exists before the click, so an ImportFinished emitted during the click is still
        // caught.
        QSignalSpy finished(&dialog, &STUDENT_RUKU::ImportFinished);
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        // When the typed numbers or the file are refused no import starts and nothing is awaited;
        // while one runs, 确定 must stay disabled.
        if (dialog.IsImporting()) {
            EXPECT_FALSE(dialog.OkButton()->isEnabled());
            EXPECT_TRUE(finished.wait(120000));
        }
        // Runs even when no import started, so no background task outlives this call; afterwards
        // 确定 must be usable again.
        EXPECT_TRUE(platform::WaitForTasks());
        EXPECT_TRUE(dialog.OkButton()->isEnabled());
    }

    QTemporaryDir m_dir;
    platform::ScriptedPrompter m_prompts;
};

// Title in row 1, headers in row 2, then 500 records: record i in sheet row i + 3.
Sheet RegistrySheet(bool numberedId)
{
    // Row 1 is the title and row 2 the headers, so record i is row i + 3 of the sheet.
    Sheet sheet;
    sheet.append(QJsonArray{QStringLiteral("全县建档立卡扶贫库")});
    sheet.append(QJsonArray{QStringLiteral("乡镇"), QStringLiteral("行政村"), QStringLiteral("姓名"), QStringLiteral("证件号码")});
    for (int i = 0; i < 500; ++i) {
        // The township cycles through seven names, so record 200 is 镇4 (200 % 7 = 4) and record
        // 499 is 镇2. The ID pads i to seven digits: record 200 gives 44030419800000200X.
        QJsonArray row{QStringLiteral("镇%1").arg(i % 7), QStringLiteral("村%1").arg(i), QStringLiteral("人%1").arg(i),
                       QStringLiteral("4403041980%1X").arg(i, 7, 10, QLatin1Char('0'))};
        if (i == 100)
            row = QJsonArray{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()};  // an empty middle row
        // Quotes and a backslash in a name must reach the registry unchanged.
        if (i == 200)
            row[2] = QStringLiteral("O'Brien \\ \"乗\"");
        // A name that reads like SQL text; the note-table count below shows it was stored as data
        // and not run.
        if (i == 201)
            row[2] = QStringLiteral("张'三');DROP TABLE note;--");
        // Only row 300 holds a number instead of text, and only when numberedId is set.
        if (i == 300 && numberedId)
            row[3] = 440304198001010005.0;  // shown as a number in General format
        sheet.append(row);
    }
    return sheet;
}

}  // namespace

TEST_F(RegistryImport, ReadsFiveHundredRowsFromRowThreeOfEveryWriter)
{
    const Writer writers[] = {Writer::Openpyxl, Writer::Ours, Writer::Xlwt};
    for (const Writer writer : writers) {
        SCOPED_TRACE(WriterName(writer));
        SeedRegistry(kOldRegistry);
        m_prompts.Clear();
        // The openpyxl sheet's used range starts in column B: column numbers count from there.
        const int firstColumn = writer == Writer::Openpyxl ? 1 : 0;
        const QString path = Path(QStringLiteral("registry-%1.%2")
                                      .arg(QString::fromLatin1(WriterName(writer)))
                                      .arg(writer == Writer::Xlwt ? QStringLiteral("xls") : QStringLiteral("xlsx")));
        // The records begin in the first row of the sheet for every writer.
        WriteSheet(writer, path, RegistrySheet(true), 0, firstColumn);

        STUDENT_RUKU dialog;
        dialog.show();
        Import(dialog, {"1", "2", "3", "4"}, path);
        // A successful import sets the window title to the workbook's path.
        EXPECT_EQ(dialog.windowTitle(), path);
        EXPECT_EQ(dialog.StatusText()->text(), QStringLiteral("成功提交:500条数据,请核对."));
        // The picture is only saved for inspection; nothing compares it.
        dialog.grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/registry_import.png"));
        EXPECT_EQ(m_prompts.Count(), 1) << m_prompts.Texts().join(u'\n').toStdString();  // the file dialog only

        const QStringList rows = RegistryRows();
        ASSERT_EQ(rows.size(), 500);
        EXPECT_EQ(rows[0], QStringLiteral("镇0|村0|人0|44030419800000000X"));
        // The empty middle row is stored as four empty texts, not skipped, so the count stays 500.
        EXPECT_EQ(rows[100], QStringLiteral("|||"));
        EXPECT_EQ(rows[200], QStringLiteral("镇4|村200|O'Brien \\ \"乗\"|44030419800000200X"));
        EXPECT_EQ(rows[201], QStringLiteral("镇5|村201|张'三');DROP TABLE note;--|44030419800000201X"));
        // The numeric ID arrives as the text of its General-format display, not as its 18 digits.
        EXPECT_EQ(rows[300], QStringLiteral("镇6|村300|人300|4.40304E+17"));
        EXPECT_EQ(rows[499], QStringLiteral("镇2|村499|人499|44030419800000499X"));
        // The note table still holds its one row after the record 201 text was imported.
        EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT COUNT(*) FROM note")), QStringLiteral("1"));
        // Neither the filled copy nor the replaced registry may remain beside the registry.
        EXPECT_TRUE(RegistryLeftovers().isEmpty()) << RegistryLeftovers().join(u',').toStdString();
    }
}

TEST_F(RegistryImport, ColumnsMayStandInAnyOrderAndSmallStatementsGiveTheSameRegistry)
{
    Sheet sheet;
    sheet.append(QJsonArray{QStringLiteral("标题")});
    // Five columns with 证件号码 first and 乡镇 fourth; typing {"4","5","3","1"} maps 乡镇 to column 4,
    // 行政村 to 5, 姓名 to 3 and 证件号码 to 1, and 备注 in column 2 is read by none of them.
    sheet.append(QJsonArray{QStringLiteral("证件号码"), QStringLiteral("备注"), QStringLiteral("姓名"),
                            QStringLiteral("乡镇"), QStringLiteral("村")});
    for (int i = 0; i < 40; ++i)
        sheet.append(QJsonArray{QStringLiteral("ID%1x").arg(i), QStringLiteral("-"), QStringLiteral("名%1").arg(i),
                                QStringLiteral("镇"), QStringLiteral("村%1").arg(i)});
    const QString path = Path(QStringLiteral("reordered.xls"));
    WriteSheet(Writer::Xlwt, path, sheet);

    STUDENT_RUKU dialog;
    ImportOptions options;
    options.maxStatementBytes = 300;  // several statements, one transaction
    int statements = 0;
    // Counts the finished INSERT statements; with the 300-byte cap, 40 rows need more than one.
    options.observer = [&](ImportStep step, db::Session&) { statements += step == ImportStep::StatementDone; };
    dialog.SetImportOptions(options);
    dialog.show();
    Import(dialog, {"4", "5", "3", "1"}, path);
    EXPECT_EQ(dialog.StatusText()->text(), QStringLiteral("成功提交:40条数据,请核对."));
    EXPECT_GT(statements, 1);
    const QStringList rows = RegistryRows();
    ASSERT_EQ(rows.size(), 40);
    EXPECT_EQ(rows[0], QStringLiteral("镇|村0|名0|ID0x"));
    EXPECT_EQ(rows[39], QStringLiteral("镇|村39|名39|ID39x"));
}

TEST_F(RegistryImport, ColumnNumbersAreRefusedNamingTheField)
{
    // Three rows of four columns, so column 5 is out of range.
    Sheet sheet{QJsonArray{"t"}, QJsonArray{"a", "b", "c", "d"}, QJsonArray{"镇", "村", "名", "号"}};
    const QString path = Path(QStringLiteral("four-columns.xlsx"));
    WriteSheet(Writer::Openpyxl, path, sheet);
    // Empty, zero, negative and non-numeric entries are refused before any file is asked for; a
    // column past the sheet's last one is found only after the file is read, so that case shows
    // the file dialog first.
    const struct {
        QStringList typed;
        QString message;
        bool asksForFile;
    } cases[] = {
        {{"1", "2", "", "4"}, QStringLiteral("请输入各字段所在列号"), false},
        {{"0", "2", "3", "4"}, QStringLiteral("乡镇列号必须是大于0的整数."), false},
        {{"1", "-2", "3", "4"}, QStringLiteral("行政村列号必须是大于0的整数."), false},
        {{"1", "2", "x", "4"}, QStringLiteral("姓名列号必须是大于0的整数."), false},
        {{"1", "2", "3", "5"}, QStringLiteral("证件号码列号5超出了工作表的数据范围(共4列),建档立卡库未改动."), true},
    };
    // One dialog serves every case, which relies on Import clearing the edits before typing.
    STUDENT_RUKU dialog;
    dialog.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        m_prompts.Clear();
        Import(dialog, c.typed, path);
        const QList<platform::ShownPrompt> shown = m_prompts.Shown();
        // One prompt (the refusal) or two (file dialog, then refusal).
        ASSERT_EQ(shown.size(), c.asksForFile ? 2 : 1);
        EXPECT_EQ(shown.first().kind == platform::ShownPrompt::OpenFile, c.asksForFile);
        EXPECT_EQ(shown.last().text, c.message);
        // No refusal may touch the registry.
        EXPECT_EQ(RegistryRows(), kOldRegistry);
    }
}

TEST_F(RegistryImport, SheetsWithoutDataRowsLeaveTheRegistry)
{
    // A sheet with only title and header rows, and a sheet with no rows at all; the expected
    // messages give 2 and 1 rows for them.
    const Sheet sheets[] = {Sheet{QJsonArray{"标题"}, QJsonArray{"乡镇", "村", "姓名", "证件号码"}}, Sheet{}};
    const QString messages[] = {
        QStringLiteral("工作表只有2行,从第3行起没有可导入的数据,建档立卡库未改动."),
        QStringLiteral("工作表只有1行,从第3行起没有可导入的数据,建档立卡库未改动."),
    };
    for (int i = 0; i < 2; ++i) {
        const QString path = Path(QStringLiteral("short%1.xlsx").arg(i));
        WriteSheet(Writer::Ours, path, sheets[i]);
        m_prompts.Clear();
        STUDENT_RUKU dialog;
        dialog.show();
        // All four fields may name the same column; the import is refused for lack of data rows,
        // not for the numbers.
        Import(dialog, {"1", "1", "1", "1"}, path);
        // Entry 1 is the prompt after the file dialog.
        EXPECT_EQ(m_prompts.Texts().value(1), messages[i]);
        EXPECT_EQ(dialog.StatusText()->text(), QStringLiteral("入库未完成,建档立卡库未改动."));
        EXPECT_EQ(RegistryRows(), kOldRegistry);
    }
}

// Every way an import can break off after the copy was begun leaves the old registry whole.
TEST_F(RegistryImport, FailuresAndCancelsKeepTheOldRegistry)
{
    // One case per way an import can fail or be cancelled after the copy has begun.
    enum Break { RefusedValue, KilledBeforeCommit, RegistryLocked, CancelButton, CloseWindow, UnreadableFile };
    const struct {
        Break how;
        const char* name;
    } cases[] = {{RefusedValue, "a value the server refuses"},
                 {KilledBeforeCommit, "connection killed before the commit"},
                 {RegistryLocked, "registry locked by another session"},
                 {CancelButton, "cancel in the progress dialog"},
                 {CloseWindow, "closing the window during the import"},
                 {UnreadableFile, "a file that is no workbook"}};

    Sheet sheet = RegistrySheet(false);
    // Record 448 (sheet entry 450, after title and header) gets a 60-digit ID, so the server
    // refuses it only after earlier statements have run.
    QJsonArray tooLong = sheet[450].toArray();
    tooLong[3] = QString(60, u'9');  // wider than the document column
    sheet[450] = tooLong;
    const QString bad = Path(QStringLiteral("too-long.xlsx"));
    WriteSheet(Writer::Openpyxl, bad, sheet);
    const QString good = Path(QStringLiteral("good.xlsx"));
    WriteSheet(Writer::Openpyxl, good, RegistrySheet(false));
    // A short text file given the .xlsx name, which the import must fail to read as a workbook.
    const QString notWorkbook = Path(QStringLiteral("not-a-workbook.xlsx"));
    {
        QFile f(notWorkbook);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("乡镇,村\n");
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SeedRegistry(kOldRegistry);
        m_prompts.Clear();
        STUDENT_RUKU dialog;
        dialog.show();
        ImportOptions options;
        // A 4000-byte cap splits the 500 records into several statements, so the observer sees a
        // second StatementDone before the copy ends.
        options.maxStatementBytes = 4000;
        // With a one-second lock wait the locked case fails quickly instead of hanging.
        options.lockWaitSeconds = 1;
        QSemaphore reached, go;
        std::optional<db::Session> locker;
        QString connection;
        int done = 0;
        options.observer = [&](ImportStep step, db::Session& session) {
            // The connection ID is taken once the staging table is ready, as a fallback should the
            // later query return no row.
            if (step == ImportStep::StagingReady) {
                db::Result r = session.Query(QStringLiteral("SELECT CONNECTION_ID()"));
                connection = r.Next() ? r.Value(0) : QString();
            }
            // At the second finished statement the worker blocks on go, after releasing reached to
            // tell the test that it has stopped there.
            if (step == ImportStep::StatementDone && ++done == 2 && (c.how == CancelButton || c.how == CloseWindow)) {
                reached.release();
                go.acquire();
            }
            // A lost connection is retried on a new one: every run is killed, until the import gives up.
            if (step == ImportStep::AllInserted && c.how == KilledBeforeCommit) {
                db::Result r = session.Query(QStringLiteral("SELECT CONNECTION_ID()"));
                // Kills the session the observer was handed, whichever connection the current
                // retry uses.
                testsupport::AdminExec(QStringLiteral("KILL %1").arg(r.Next() ? r.Value(0) : connection));
            }
        };
        dialog.SetImportOptions(options);
        // A second session holds a write lock on the registry table, so the import's work on it
        // waits and times out after one second.
        if (c.how == RegistryLocked) {
            locker.emplace(testsupport::TestDatabase());
            ASSERT_TRUE(locker->Open());
            ASSERT_TRUE(locker->Execute(QStringLiteral("LOCK TABLES 全县建档立卡扶贫库 WRITE")));
        }
        const QString path = c.how == RefusedValue ? bad : c.how == UnreadableFile ? notWorkbook : good;

        // These two cases cannot use Import, because the test must act while the worker is held
        // inside the import.
        if (c.how == CancelButton || c.how == CloseWindow) {
            // Each case has a new dialog, so the edits start empty and need no clearing.
            for (int i = 0; i < 4; ++i)
                QTest::keyClicks(dialog.ColumnEdit(i), QString::number(i + 1));
            m_prompts.ChooseFile(path);
            QSignalSpy finished(&dialog, &STUDENT_RUKU::ImportFinished);
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
            // Keeps the GUI thread handling events while waiting, up to 10 ms at a time, for the
            // worker to reach its second statement.
            while (!reached.tryAcquire(1, 10))
                QCoreApplication::processEvents();
            if (c.how == CancelButton) {
                ASSERT_NE(dialog.Progress(), nullptr);
                QTest::qWait(80);  // the progress lands
                // The progress dialog is painted over the main dialog's picture at its own
                // position, so one saved image shows both.
                QImage picture = dialog.grab().toImage();
                QPainter painter(&picture);
                painter.drawPixmap(dialog.mapFromGlobal(dialog.Progress()->mapToGlobal(QPoint(0, 0))),
                                   dialog.Progress()->grab());
                painter.end();
                picture.save(QStringLiteral(TARNWELL_BINARY_DIR "/registry_import_progress.png"));
                QPushButton* cancel = dialog.Progress()->findChild<QPushButton*>();
                ASSERT_NE(cancel, nullptr);
                QTest::mouseClick(cancel, Qt::LeftButton);
            } else {
                dialog.close();
                EXPECT_TRUE(dialog.isVisible());  // it waits for the task, which it has asked to stop
            }
            // The worker is let go only after the cancel or close request, so it resumes and then
            // sees the stop request.
            go.release();
            ASSERT_TRUE(finished.wait(60000));
            ASSERT_TRUE(platform::WaitForTasks());
            // The first signal's first argument carries the outcome, which must be Cancelled for
            // both the button and the window close.
            EXPECT_EQ(finished.first().first().value<ImportOutcome>(), ImportOutcome::Cancelled);
            EXPECT_EQ(dialog.StatusText()->text(), QStringLiteral("已取消入库,建档立卡库未改动."));
            // Only the file dialog was shown; a cancel adds no message prompt.
            EXPECT_EQ(m_prompts.Count(), 1);
            EXPECT_TRUE(dialog.isVisible());
        } else {
            Import(dialog, {"1", "2", "3", "4"}, path);
            const QStringList texts = m_prompts.Texts();
            ASSERT_EQ(texts.size(), 2) << texts.join(u'\n').toStdString();
            // The killed-connection case expects an empty text, which every text contains, so for
            // it only the count of two prompts is checked.
            const QString expected = c.how == RefusedValue       ? QStringLiteral("Data too long for column '证件号码'")
                                     : c.how == RegistryLocked   ? QStringLiteral("Lock wait timeout exceeded")
                                     : c.how == UnreadableFile   ? QStringLiteral("无法读取工作簿")
                                                                 : QString();
            EXPECT_TRUE(texts[1].contains(expected)) << texts[1].toStdString();
            EXPECT_EQ(dialog.StatusText()->text(), QStringLiteral("入库未完成,建档立卡库未改动."));
        }
        // The lock is released before the registry is read back.
        locker.reset();
        EXPECT_EQ(RegistryRows(), kOldRegistry);
        EXPECT_TRUE(RegistryLeftovers().isEmpty()) << RegistryLeftovers().join(u',').toStdString();
    }
}

namespace {

// A workbook of `rows` records whose every text carries `mark`.
Sheet MarkedSheet(const QString& mark, int rows)
{
    // Two header rows, then `rows` records; each field carries the mark, and the ID pads i to four
    // digits, so record 7 of 甲 has ID 甲0007.
    Sheet sheet{QJsonArray{mark}, QJsonArray{"乡镇", "行政村", "姓名", "证件号码"}};
    for (int i = 0; i < rows; ++i)
        sheet.append(QJsonArray{mark + QStringLiteral("镇"), mark + QStringLiteral("村"), mark + QString::number(i),
                                QStringLiteral("%1%2").arg(mark).arg(i, 4, 10, QLatin1Char('0'))});
    return sheet;
}

QStringList MarkedRows(const QString& mark, int rows)
{
    QStringList expected;
    for (int i = 0; i < rows; ++i)
        expected << QStringLiteral("%1镇|%1村|%1%2|%1%3").arg(mark).arg(i).arg(i, 4, 10, QLatin1Char('0'));
    return expected;
}

}  // namespace

// Two administrators import at the same time: each fills a copy of its own and swaps in only
// that one, so the registry ends as the workbook swapped in last, whole, and each is told its
// own count. The first import waits half way through its copy, or just before its commit,
// while the second runs from start to end.
TEST_F(RegistryImport, TwoImportsAtOnceEachSwapInOnlyTheirOwnWorkbook)
{
    const QString pathA = Path(QStringLiteral("a.xlsx")), pathB = Path(QStringLiteral("b.xlsx"));
    WriteSheet(Writer::Ours, pathA, MarkedSheet(QStringLiteral("甲"), 20));
    WriteSheet(Writer::Ours, pathB, MarkedSheet(QStringLiteral("乙"), 30));
    // The first import is held either partway through its copy or after all its rows are inserted.
    for (const ImportStep pause : {ImportStep::StatementDone, ImportStep::AllInserted}) {
        SCOPED_TRACE(int(pause));
        SeedRegistry(kOldRegistry);
        m_prompts.Clear();
        STUDENT_RUKU first, second;
        first.show();
        second.show();
        ImportOptions options;
        // A 300-byte cap gives the 20 records several statements, so the first StatementDone comes
        // before the copy ends.
        options.maxStatementBytes = 300;
        QSemaphore reached, go;
        bool paused = false;
        // Only the first dialog gets these options, and the flag makes it stop just once; the
        // second import runs without pausing.
        options.observer = [&](ImportStep step, db::Session&) {
            if (step == pause && !paused) {
                paused = true;
                reached.release();
                go.acquire();
            }
        };
        first.SetImportOptions(options);
        auto start = [&](STUDENT_RUKU& dialog, const QString& path) {
            for (int i = 0; i < 4; ++i)
                QTest::keyClicks(dialog.ColumnEdit(i), QString::number(i + 1));
            m_prompts.ChooseFile(path);
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        };
        // Both spies exist before either click, so no ImportFinished is missed.
        QSignalSpy firstDone(&first, &STUDENT_RUKU::ImportFinished), secondDone(&second, &STUDENT_RUKU::ImportFinished);
        start(first, pathA);
        while (!reached.tryAcquire(1, 10))
            QCoreApplication::processEvents();
        start(second, pathB);
        // While the first import is held, the second finishes and the registry is workbook B's 30
        // rows.
        EXPECT_TRUE(secondDone.wait(60000));
        EXPECT_EQ(second.StatusText()->text(), QStringLiteral("成功提交:30条数据,请核对."));
        EXPECT_EQ(RegistryRows(), MarkedRows(QStringLiteral("乙"), 30));
        // Once freed, the first import swaps in its own copy, so the registry becomes A's 20 rows,
        // not a mixture.
        go.release();
        EXPECT_TRUE(firstDone.wait(60000));
        ASSERT_TRUE(platform::WaitForTasks());
        EXPECT_EQ(first.StatusText()->text(), QStringLiteral("成功提交:20条数据,请核对."));
        EXPECT_EQ(RegistryRows(), MarkedRows(QStringLiteral("甲"), 20));
        EXPECT_EQ(m_prompts.Count(), 2) << m_prompts.Texts().join(u'\n').toStdString();  // the two file dialogs
        EXPECT_TRUE(RegistryLeftovers().isEmpty()) << RegistryLeftovers().join(u',').toStdString();
    }
}

// The connection dies just before the swap: the tables show that the swap was not made, so it is
// made on a new connection, and the user reads the plain success.
TEST_F(RegistryImport, ConnectionLostBeforeTheSwapIsSwappedOnANewOne)
{
    const QString path = Path(QStringLiteral("swap.xlsx"));
    WriteSheet(Writer::Ours, path, MarkedSheet(QStringLiteral("丙"), 12));
    STUDENT_RUKU dialog;
    dialog.show();
    ImportOptions options;
    // Kills the import's connection just as it reaches the swap; the test expects the swap to be
    // made on a new connection.
    options.observer = [&](ImportStep step, db::Session& session) {
        if (step != ImportStep::Swapping)
            return;
        db::Result id = session.Query(QStringLiteral("SELECT CONNECTION_ID()"));
        // With no row from the query, the KILL statement is sent with no ID.
        testsupport::AdminExec(QStringLiteral("KILL %1").arg(id.Next() ? id.Value(0) : QString()));
    };
    dialog.SetImportOptions(options);
    Import(dialog, {"1", "2", "3", "4"}, path);
    EXPECT_EQ(dialog.StatusText()->text(), QStringLiteral("成功提交:12条数据,请核对."));
    EXPECT_EQ(m_prompts.Count(), 1) << m_prompts.Texts().join(u'\n').toStdString();
    EXPECT_EQ(RegistryRows(), MarkedRows(QStringLiteral("丙"), 12));
    EXPECT_TRUE(RegistryLeftovers().isEmpty()) << RegistryLeftovers().join(u',').toStdString();
}

// The import through a proxy that breaks the connection at its COMMIT or at the swap, before
// the server sees the statement or after it has carried it out: the registry holds the
// workbook's 50 rows once, no copy is left, and the user reads the plain success.
TEST_F(RegistryImport, LostAnswersGiveTheWorkbookOnceAndTheTruth)
{
    const QString path = Path(QStringLiteral("fifty.xlsx"));
    WriteSheet(Writer::Ours, path, MarkedSheet(QStringLiteral("丁"), 50));
    const struct {
        bool answerLost;
        const char* statement;
    } cases[] = {{false, "COMMIT"}, {true, "COMMIT"}, {false, "RENAME TABLE"}, {true, "RENAME TABLE"}};
    testsupport::FaultProxy proxy;
    // Database connections go through the proxy while route is in scope.
    testsupport::ProxiedSettings route(proxy);
    // Called again after the routing is set up, before the first case seeds the registry.
    testsupport::TestDatabase();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answerLost ? "answer lost: " : "cut before: ") + c.statement);
        SeedRegistry(kOldRegistry);
        m_prompts.Clear();
        // Each case arms the proxy either to cut the connection before the statement reaches the
        // server or to drop the server's answer after it has run.
        const auto match = testsupport::FaultProxy::StartsWith(QString::fromLatin1(c.statement));
        if (c.answerLost)
            proxy.LoseAnswerTo(match);
        else
            proxy.CutBefore(match);
        // The count before this import; exactly one fault must fire during it.
        const int fired = proxy.Fired();
        STUDENT_RUKU dialog;
        dialog.show();
        Import(dialog, {"1", "2", "3", "4"}, path);
        EXPECT_EQ(proxy.Fired(), fired + 1);
        EXPECT_EQ(dialog.StatusText()->text(), QStringLiteral("成功提交:50条数据,请核对."));
        EXPECT_EQ(m_prompts.Count(), 1) << m_prompts.Texts().join(u'\n').toStdString();
        EXPECT_EQ(RegistryRows(), MarkedRows(QStringLiteral("丁"), 50));
        EXPECT_TRUE(RegistryLeftovers().isEmpty()) << RegistryLeftovers().join(u',').toStdString();
    }
    // Stops the proxy from breaking later statements.
    proxy.Disarm();
}

// The answer to the swap is lost and so is the connection that was to read back what happened:
// the import does not guess. It says that it cannot tell, and leaves the tables as they are.
TEST_F(RegistryImport, SwapThatCannotBeReadBackIsReportedAsUnknown)
{
    const QString path = Path(QStringLiteral("unknown.xlsx"));
    WriteSheet(Writer::Ours, path, MarkedSheet(QStringLiteral("戊"), 8));
    testsupport::FaultProxy proxy;
    testsupport::ProxiedSettings route(proxy);
    testsupport::TestDatabase();
    // The swap runs but its answer is lost, and the query that would read the table names back is
    // cut too.
    proxy.LoseAnswerTo(testsupport::FaultProxy::StartsWith(QStringLiteral("RENAME TABLE")));
    proxy.CutBefore(testsupport::FaultProxy::StartsWith(QStringLiteral("SELECT TABLE_NAME FROM information_schema")));
    STUDENT_RUKU dialog;
    dialog.show();
    Import(dialog, {"1", "2", "3", "4"}, path);
    // Both armed faults fired, once each.
    EXPECT_EQ(proxy.Fired(), 2);
    EXPECT_EQ(dialog.StatusText()->text(), QStringLiteral("连接中断,无法确认建档立卡库是否已更新,请核对后再入库."));
    ASSERT_EQ(m_prompts.Count(), 2) << m_prompts.Texts().join(u'\n').toStdString();
    // The fragment matches "Connection" and "connection" alike.
    EXPECT_TRUE(m_prompts.Texts().at(1).contains(QStringLiteral("onnection"))) << m_prompts.Texts().at(1).toStdString();
    dialog.grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/registry_import_unknown.png"));
    // The swap did happen: the registry is the workbook, and the old one waits beside it.
    EXPECT_EQ(RegistryRows(), MarkedRows(QStringLiteral("戊"), 8));
}
