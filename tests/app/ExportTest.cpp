/*
 * Drives the main window's exports on a grid the tests fill by hand: the Excel and CSV exports,
 * the merge of amounts by ID into a two-sheet workbook, and printing. The fixture's
 * ScriptedPrompter answers the file dialog and records every message, except where a test installs
 * the real QtPrompter. Written workbooks are read back as JSON by Python scripts from the test
 * data folder, and CSV files through LibreOffice. Exports run as background tasks that tests await
 * with platform::WaitForTasks. The export progress observer lets a test hold a task midway while
 * it acts on the window.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/CTarnwellDlg.h"
#include "app/QtPrompter.h"
#include "app/RoleRules.h"
#include "app/UserRole.h"
#include "db/Schema.h"
#include "grid/CGridCtrl.h"
#include "platform/GbkText.h"
#include "platform/ManualResetEvent.h"
#include "platform/TaskRunner.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "workspace/GridExport.h"
#include "workspace/INPUTDLG.h"
#include "workspace/core/CsvExport.h"

using namespace app;

namespace {

// The one table the fixture lists; it is also the title expected in A1 of each sheet checked
// below.
const QString kTable = QStringLiteral("表_资助");

// Runs `act` on the next modal dialog of type T once it is open.
template <typename T>
void OnModal(std::function<void(T*)> act)
{
    // The timer has no parent and deletes itself once it finds the dialog. It must be armed before
    // the call that opens the dialog, because that call blocks in the dialog's own event loop.
    // There this 20 ms timer keeps firing until a dialog of type T is the active modal widget.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, so nested event loops inside act (a qWait, a key click)
            // cannot fire the timer again and run act twice.
            timer->stop();
            timer->deleteLater();
            act(d);
        }
    });
    timer->start(20);
}


class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TestDatabase();
        SetUserRole(RoleNone);
        window.Initialise(false);
        // The table goes straight into the list, with no catalogue loaded, and its column types
        // are stored under the key TypeTableName gives.
        window.TableList()->addItem(kTable);
        window.TableList()->setCurrentIndex(0);
        window.ColumnTypeMap[db::TypeTableName(kTable)] = {QString(), QStringLiteral("身份证"), QStringLiteral("数值")};
        window.show();
    }

    // The observer is global. Clearing it keeps a lambda that captured a test's local event from
    // outliving that test.
    void TearDown() override { workspace::SetExportProgressObserver({}); }

    // Header row and row numbers; data from column 1 on.
    void Fill(const QList<QStringList>& rows)
    {
        // Row 0 holds the header and column 0 the row numbers. Two data rows thus make a 3-row
        // grid of 6 columns: the number column and five data columns, the fifth being the amount.
        CGridCtrl* grid = window.Grid();
        grid->SetRows(int(rows.size()) + 1);
        grid->SetColumns(6);
        const QStringList header{"乡镇", "学校", "姓名", "身份证号", "金额"};
        for (int c = 0; c < header.size(); ++c)
            grid->SetCellText(0, c + 1, header[c]);
        for (int r = 0; r < rows.size(); ++r) {
            grid->SetCellText(r + 1, 0, QString::number(r + 1));
            for (int c = 0; c < rows[r].size(); ++c)
                grid->SetCellText(r + 1, c + 1, rows[r][c]);
        }
    }

    QJsonObject Facts(const QString& path)
    {
        // Returns an empty object when the script prints no JSON; its exit code is not checked.
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(TARNWELL_TEST_DATA_DIR "/workspace/workbook_facts.py"), path});
        p.waitForFinished(60000);
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

    // LibreOffice's SUM of column `column` from row 3 down, per sheet, as it shows it.
    QJsonObject Sums(const QString& path, const QString& column)
    {
        // Row 3 is the first data row, below the title row and the header row. The scratch
        // directory holds LibreOffice's work and is removed on return; sums come back keyed by
        // sheet name.
        QTemporaryDir scratch;
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(TARNWELL_TEST_DATA_DIR "/workspace/sheet_sums.py"), path, column, QStringLiteral("3"),
                 scratch.path()});
        p.waitForFinished(180000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

    // The merge through its dialog; `path` is the scripted answer to the file dialog, if any.
    void MergeInto(const QString& path, const QString& idColumn, const QString& amountColumn)
    {
        // An empty path leaves the file dialog to whichever prompter is installed, as the
        // real-prompter test needs.
        if (!path.isEmpty())
            prompts.ChooseFile(path);
        // Armed before MergeAmounts, which blocks in the modal column dialog; Return in the amount
        // edit acts as OK.
        OnModal<workspace::INPUTDLG>([=](workspace::INPUTDLG* d) {
            QTest::keyClicks(d->IdEdit(), idColumn);
            QTest::keyClicks(d->AmountEdit(), amountColumn);
            QTest::keyClick(d->AmountEdit(), Qt::Key_Return);
        });
        window.MergeAmounts();
    }

    platform::ScriptedPrompter prompts;
    CTarnwellDlg window;
    QTemporaryDir dir;
};

QByteArray ReadAll(const QString& path)
{
    // A file that cannot be opened reads as empty, so a missing file differs from any written
    // content.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(ExportTest, ExcelExportKeepsIdsAsTextAndNumbersAsNumbers)
{
    Fill({{"城关镇", "一小", "张三", "440304198001010050", "500"}, {"城关镇", "一小", "李四", "44030419800101005X", "300"}});
    // A name typed without a suffix gets .xlsx, so that a double-click opens it.
    const QString path = dir.filePath(QStringLiteral("list.xlsx"));
    prompts.ChooseFile(dir.filePath(QStringLiteral("list")));
    window.Command(ID_EXPORT_EXCEL)->setEnabled(true);
    window.Command(ID_EXPORT_EXCEL)->trigger();
    ASSERT_TRUE(platform::WaitForTasks());
    // The first prompt is the save dialog, which offers no default name here, unlike the CSV
    // export's date. The second is the completion box.
    EXPECT_EQ(prompts.Texts(), QStringList({QString(), QStringLiteral("导出完成.")}));
    EXPECT_EQ(window.windowTitle(), path);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("list.xlsx")});

    const QJsonObject sheet = Facts(path)[u"data"][u"sheet1"].toObject();
    // The title spans the five data columns, A to E, and A2 starts the header.
    EXPECT_EQ(sheet[u"merged"].toVariant().toStringList(), QStringList{"A1:E1"});
    const QJsonObject cells = sheet[u"cells"].toObject();
    EXPECT_EQ(cells[u"A1"][u"value"].toString(), kTable);
    EXPECT_EQ(cells[u"A2"][u"value"].toString(), QStringLiteral("乡镇"));
    // Rows 3 and 4 hold the data. The 18-digit ID stays text with every digit, the amount is a
    // stored number, and the last row's cells have all four borders.
    EXPECT_EQ(cells[u"D3"][u"value"].toString(), QStringLiteral("440304198001010050"));
    EXPECT_EQ(cells[u"E3"][u"value"].toDouble(), 500.0);
    EXPECT_EQ(cells[u"E3"][u"type"].toString(), QStringLiteral("int"));
    EXPECT_EQ(cells[u"E4"][u"borders"].toString(), QStringLiteral("LTRB"));
}

// Amounts as the county writes them ("1,234.50", "2,500") add up in a spreadsheet: every
// workbook writes them as numbers shown as written, the merge's rows left unmerged included.
TEST_F(ExportTest, AmountsAddUpInASpreadsheetAsTheyDoInTheList)
{
    Fill({{"城关镇", "一小", "甲", "A1", "1,234.50"}, {"城关镇", "一小", "乙", "B2", "2,500"},
          {"城关镇", "二小", "丙", "a1", "1,000.05"}, {"城关镇", "二小", "丁", "C3", "625"},
          {"城关镇", "二小", "戊", "D4", "1234.50"}, {"城关镇", "二小", "己", "E5", ""},
          {"城关镇", "二小", "庚", "F6", "300.25"}});
    const QString total = QStringLiteral("6894.3");  // 1234.50 + 2500 + 1000.05 + 625 + 1234.50 + 300.25

    const QString list = dir.filePath(QStringLiteral("list.xlsx"));
    prompts.ChooseFile(list);
    window.ExportToExcel();
    ASSERT_TRUE(platform::WaitForTasks());
    // LibreOffice's sum of column E must equal the total; the empty amount adds nothing.
    EXPECT_EQ(Sums(list, QStringLiteral("E")), QJsonObject({{QStringLiteral("sheet1"), total}}));
    const QJsonObject cells = Facts(list)[u"data"][u"sheet1"][u"cells"].toObject();
    EXPECT_EQ(cells[u"E3"][u"value"].toDouble(), 1234.5);
    // Each amount's format follows how it was typed: "1,234.50" gets #,##0.00, "2,500" gets #,##0,
    // and "1234.50", in row 7 as the fifth data row, gets 0.00.
    EXPECT_EQ(cells[u"E3"][u"format"].toString(), QStringLiteral("#,##0.00"));
    EXPECT_EQ(cells[u"E4"][u"format"].toString(), QStringLiteral("#,##0"));
    EXPECT_EQ(cells[u"E7"][u"format"].toString(), QStringLiteral("0.00"));

    const QString merged = dir.filePath(QStringLiteral("merged.xlsx"));
    // Grid column 4 (the ID) and column 5 (the amount). IDs A1 and a1 fall into one group, so 丙's
    // amount joins 甲's and 丙's row moves to the split sheet. That sheet sums to 1000.05, and the
    // merged sheet still sums to the whole total.
    MergeInto(merged, QStringLiteral("4"), QStringLiteral("5"));
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(Sums(merged, QStringLiteral("E")),
              QJsonObject({{QStringLiteral("分离出的数据"), QStringLiteral("1000.05")},
                           {QStringLiteral("金额合并的数据"), total}}));
    const QJsonObject households = Facts(merged)[u"data"][u"金额合并的数据"][u"cells"].toObject();
    EXPECT_EQ(households[u"E3"][u"value"].toDouble(), 2234.55);  // 甲 and 丙
    // The merged 1234.50 + 1000.05 = 2234.55 is written as 0.00, while 乙, left alone, keeps the
    // format its text gave.
    EXPECT_EQ(households[u"E3"][u"format"].toString(), QStringLiteral("0.00"));
    EXPECT_EQ(households[u"E4"][u"value"].toDouble(), 2500.0);  // 乙, alone
    EXPECT_EQ(households[u"E4"][u"format"].toString(), QStringLiteral("#,##0"));
}

TEST_F(ExportTest, CommandsWithoutATableSayChooseATable)
{
    // With no current table, each of the three commands shows the choose-a-table message once and
    // goes no further.
    window.TableList()->setCurrentIndex(-1);
    window.ExportToExcel();
    window.PrintTable();
    window.MergeAmounts();
    EXPECT_EQ(prompts.Texts(), QStringList(3, QStringLiteral("请选择表.")));
}

TEST_F(ExportTest, CsvExportWritesTheChosenNameOnceAndRefusesAnUnwritableFolder)
{
    Fill({{"城关镇", "一小", "张,三", "440304198001010050", "500"}});
    const QString path = dir.filePath(QStringLiteral("report.csv"));
    prompts.ChooseFile(path);
    window.ExportToCsv();
    ASSERT_TRUE(platform::WaitForTasks());
    ASSERT_EQ(prompts.Shown().size(), 2);
    // The save dialog proposes today's date, as yyyyMMdd, for the file name.
    EXPECT_EQ(prompts.Shown()[0].text, QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    EXPECT_EQ(prompts.Shown()[1].text, QStringLiteral("导出完成."));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.csv")});
    // GBK bytes with CRLF line ends. The all-digit ID is written as ="…" so a spreadsheet keeps it
    // as text, and the name containing a comma is quoted.
    EXPECT_EQ(ReadAll(path), platform::EncodeGbk(QStringLiteral("乡镇,学校,姓名,身份证号,金额\r\n"
                                                                "城关镇,一小,\"张,三\",=\"440304198001010050\",500\r\n")).bytes);

    // A folder that is not there: said plainly, nothing claims the export finished.
    prompts.Clear();
    prompts.ChooseFile(dir.filePath(QStringLiteral("gone/report")));
    window.ExportToCsv();
    ASSERT_TRUE(platform::WaitForTasks());
    ASSERT_EQ(prompts.Texts().size(), 2);
    // The .csv suffix is added to the chosen name, and the failure message gives the full path
    // under the missing folder.
    EXPECT_TRUE(prompts.Texts()[1].startsWith(QStringLiteral("文件创建失败!\n") + dir.filePath(QStringLiteral("gone/report.csv"))))
        << prompts.Texts()[1].toStdString();

    // A text with no GBK form is named, and the earlier file stays as it was.
    const QByteArray before = ReadAll(path);
    window.Grid()->SetCellText(1, 3, QStringLiteral("张\U0001F600"));
    prompts.Clear();
    prompts.ChooseFile(path);
    window.ExportToCsv();
    ASSERT_TRUE(platform::WaitForTasks());
    ASSERT_EQ(prompts.Texts().size(), 2);
    EXPECT_TRUE(prompts.Texts()[1].contains(QStringLiteral("第 2 行第 3 列"))) << prompts.Texts()[1].toStdString();
    // The failed export leaves the earlier file byte for byte.
    EXPECT_EQ(ReadAll(path), before);
}

// What a spreadsheet shows of the exported grid: every case in every column (the last
// included), opened by LibreOffice as eagerly as a spreadsheet opens CSV (GBK, formulas
// evaluated), with and without its detection of special numbers, and saved back as UTF-8 text,
// is the grid's text; an amount is the same number, shown in the spreadsheet's way.
TEST_F(ExportTest, CsvOpensInASpreadsheetAsTheGridShowsIt)
{
    // The 43 texts include IDs, leading-zero numbers, amounts in several forms, and formula-,
    // date- and number-like texts that a spreadsheet may reinterpret.
    const QStringList texts{"440304198001010051", "6222020200112233445", "061000", "007", "0", "500", "-1",
                            "1500.5", "1500.50", "1,234.50", "2,500", "44030419800101005X", "=1+1", "@SUM(1)",
                            "+1+2", "-", "=HYPERLINK(\"http://x\",\"点我\")", "\tx", "a,b", "say \"hi\"",
                            "峃口镇", "+8613812345678", "+5", "1/2", "3-2", "12E3", "1e-5", "5%", "1 1/2", "12:30",
                            "3:00 PM", "2024-01-05", "Jan 5", "TRUE", "false", "$5", " 500", "(5)", ".5", "-0",
                            "2024年1月5日", "1,50", "2组"};
    // An amount as the spreadsheet shows it: the number, without its commas and trailing zeros.
    auto shown = [](const QString& text) {
        // Only texts that IsPlainNumber accepts change. Commas go, and after a decimal point the
        // trailing zeros and a bare point go: "1,234.50" becomes 1234.5, "1500.50" 1500.5, and
        // "2,500" 2500, with no point, so its zeros stay.
        if (!workspace::IsPlainNumber(text))
            return text;
        QString number = QString(text).remove(u',');
        if (number.contains(u'.')) {
            while (number.endsWith(u'0'))
                number.chop(1);
            if (number.endsWith(u'.'))
                number.chop(1);
        }
        return number;
    };
    const int n = int(texts.size());
    CGridCtrl* grid = window.Grid();
    grid->SetRows(n + 1);
    grid->SetColumns(n + 1);
    QList<QStringList> expected;
    QStringList header;
    for (int c = 1; c <= n; ++c)
        header << QStringLiteral("列%1").arg(c);
    expected << header;
    for (int r = 1; r <= n; ++r) {
        grid->SetCellText(r, 0, QString::number(r));
        QStringList row;
        for (int c = 1; c <= n; ++c) {
            grid->SetCellText(0, c, header[c - 1]);
            // Each cell takes texts[(r + c) % n], so every row and every column, the last
            // included, holds each text once. Row 1 column 1 gets texts[2]; row 1 column n gets
            // texts[1].
            grid->SetCellText(r, c, texts[(r + c) % n]);
            row << shown(texts[(r + c) % n]);
        }
        expected << row;
    }
    const QString path = dir.filePath(QStringLiteral("名单.csv"));
    prompts.ChooseFile(path);
    window.ExportToCsv();
    ASSERT_TRUE(platform::WaitForTasks());
    ASSERT_EQ(prompts.Texts().last(), QStringLiteral("导出完成."));

    // The same CSV is opened twice, with LibreOffice's special-number detection on and then off.
    // The profile under the temporary folder keeps each run off the tester's own LibreOffice
    // settings.
    for (const char* detect : {"true", "false"}) {
        const QString out = dir.filePath(QStringLiteral("lo-") + QLatin1String(detect));
        QProcess soffice;
        soffice.start(QStringLiteral("soffice"),
                      {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                       QStringLiteral("--headless"),
                       // 85 is GBK; the eighth field detects special numbers; formulas evaluated.
                       QStringLiteral("--infilter=Text - txt - csv (StarCalc):44,34,85,1,,0,false,%1,false,false,false,-1,true")
                           .arg(QLatin1String(detect)),
                       QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                       QStringLiteral("--outdir"), out, path});
        ASSERT_TRUE(soffice.waitForFinished(120000));
        QProcess reader;
        // Reads LibreOffice's output as UTF-8 CSV and prints its rows as JSON; ensure_ascii=False
        // keeps the Chinese text literal.
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv,json,sys\n"
                                     "print(json.dumps(list(csv.reader(open(sys.argv[1],encoding='utf-8',newline=''))),"
                                     "ensure_ascii=False))"),
                      out + QStringLiteral("/名单.csv")});
        ASSERT_TRUE(reader.waitForFinished(60000));
        const QJsonArray cells = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
        // One line for the header plus one per grid row. The count is checked first, so the loop
        // below cannot index past expected.
        ASSERT_EQ(cells.size(), expected.size()) << detect << soffice.readAllStandardError().toStdString();
        for (int r = 0; r < cells.size(); ++r)
            EXPECT_EQ(cells[r].toVariant().toStringList(), expected[r]) << "special numbers " << detect << ", line " << r + 1;
    }
}

TEST_F(ExportTest, ExportsWriteTheGridAsItWasWhenTheyStartedWhileTheUserEdits)
{
    Fill({{"城关镇", "一小", "张三", "440304198001010050", "500"}, {"城关镇", "二小", "李四", "44030419800101005X", "300"}});
    const QByteArray csvWanted = platform::EncodeGbk(QStringLiteral("乡镇,学校,姓名,身份证号,金额\r\n"
                                                                    "城关镇,一小,张三,=\"440304198001010050\",500\r\n"
                                                                    "城关镇,二小,李四,44030419800101005X,300\r\n")).bytes;
    const struct {
        const char* name;
        QString file;
        std::function<void()> start;
    } cases[] = {
        {"csv", QStringLiteral("held.csv"), [&] { window.ExportToCsv(); }},
        {"xlsx", QStringLiteral("held.xlsx"), [&] { window.ExportToExcel(); }},
    };
    for (const auto& c : cases) {
        // The task waits at its first report until the user has changed the grid.
        platform::ManualResetEvent edited;
        // The observer is called on every progress report. Wait holds the task at its first report
        // until Set; the manual-reset event then stays open, so later reports pass.
        workspace::SetExportProgressObserver([&](qint64, qint64) { edited.Wait(); });
        prompts.Clear();
        const QString path = dir.filePath(c.file);
        prompts.ChooseFile(path);
        c.start();
        CGridCtrl* grid = window.Grid();
        // Rename a cell, sort by column 2 descending and remove a row, all while the task is held.
        // The file must still show the grid as it was when the export began.
        grid->SetCellText(1, 3, QStringLiteral("王五"));
        grid->SortByColumn(2, false);
        grid->RemoveRow(2);
        edited.Set();
        ASSERT_TRUE(platform::WaitForTasks()) << c.name;
        // Cleared before edited goes out of scope at the end of the iteration.
        workspace::SetExportProgressObserver({});
        ASSERT_EQ(prompts.Texts().size(), 2) << c.name;
        EXPECT_EQ(prompts.Texts().last(), QStringLiteral("导出完成.")) << c.name;
        if (c.file.endsWith(QLatin1String(".csv"))) {
            EXPECT_EQ(ReadAll(path), csvWanted);
        } else {
            const QJsonObject cells = Facts(path)[u"data"][u"sheet1"][u"cells"].toObject();
            EXPECT_EQ(cells[u"C3"][u"value"].toString(), QStringLiteral("张三"));
            EXPECT_EQ(cells[u"C4"][u"value"].toString(), QStringLiteral("李四"));
        }
        // Restores the grid the edits changed, for the next case.
        Fill({{"城关镇", "一小", "张三", "440304198001010050", "500"},
              {"城关镇", "二小", "李四", "44030419800101005X", "300"}});
    }
}

TEST_F(ExportTest, CancellingTheProgressDialogLeavesNoFileAndTheWindowPaints)
{
    QList<QStringList> rows;
    // 3000 rows give the export more than one progress report.
    for (int r = 0; r < 3000; ++r)
        rows << QStringList{"城关镇", "一小", QStringLiteral("学生%1").arg(r), "440304198001010050", "500"};
    Fill(rows);
    const QString path = dir.filePath(QStringLiteral("big.xlsx"));
    // The export waits in the middle until the user has pressed Cancel.
    platform::ManualResetEvent pressed;
    // A report with nothing done passes. The first later one holds the task until Cancel is
    // pressed, so the progress dialog is on screen when the test looks for it.
    workspace::SetExportProgressObserver([&](qint64 done, qint64) {
        if (done > 0)
            pressed.Wait();
    });
    prompts.ChooseFile(path);
    window.ExportToExcel();
    QProgressDialog* progress = nullptr;
    // Waits up to 500 × 10 ms for the progress dialog to be shown.
    for (int i = 0; i < 500 && !(progress && progress->isVisible()); ++i) {
        QTest::qWait(10);
        progress = window.findChild<QProgressDialog*>();
    }
    ASSERT_TRUE(progress && progress->isVisible());
    // Screenshots go to the build directory; only the window's save is checked.
    EXPECT_TRUE(window.grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/export-progress.png")));
    progress->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/export-progress-dialog.png"));
    QPushButton* cancel = progress->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    pressed.Set();
    ASSERT_TRUE(platform::WaitForTasks());
    // The only prompt is the save dialog; no completion or error message follows a cancel.
    EXPECT_EQ(prompts.Texts(), QStringList{QString()});
    // Hidden files are listed too, so no partial or temporary file may remain.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Runs pending deleteLater calls, so a dialog scheduled for deletion is really gone before the
    // check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window.findChild<QProgressDialog*>());
}

// A quick export ends in the box that says so, with no progress window left behind it, even
// when the user takes a while to read the box; the box's OK is the only key needed.
TEST_F(ExportTest, NoProgressWindowOutlivesAQuickExport)
{
    Fill({{"城关镇", "一小", "张三", "440304198001010050", "500"}});
    // The real message box; only the file is chosen by the script.
    struct Prompter : QtPrompter {
        QString path;
        QString AskSaveFile(const platform::FileRequest&) override { return path; }
    } real;
    // SetPrompts returns the prompter it replaces, which is put back at the end.
    platform::Prompter* scripted = platform::SetPrompts(&real);
    const struct {
        const char* name;
        std::function<void()> start;
    } cases[] = {
        {"xlsx", [&] { window.ExportToExcel(); }},
        {"csv", [&] { window.ExportToCsv(); }},
        {"merge", [&] { MergeInto(QString(), QStringLiteral("4"), QStringLiteral("5")); }},
    };
    for (const auto& c : cases) {
        real.path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".out"));
        QString boxText;
        QStringList progressShown;  // how many progress windows exist, then the labels of those shown
        // The handler runs inside the box's event loop. It records the box text, the number of
        // progress dialogs still parented to the window, and the label of any visible top-level
        // progress dialog. It then presses Return to close the box.
        OnModal<QMessageBox>([&](QMessageBox* box) {
            // Long enough for any timer of the export to fire while the box is up.
            QTest::qWait(800);
            boxText = box->text();
            // Not merely hidden: a hidden one can come back.
            progressShown << QString::number(window.findChildren<QProgressDialog*>().size());
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QProgressDialog*>(w) && w->isVisible())
                    progressShown << qobject_cast<QProgressDialog*>(w)->labelText();
            EXPECT_EQ(QApplication::activeModalWidget(), box) << c.name;
            QTest::keyClick(box, Qt::Key_Return);
        });
        c.start();
        ASSERT_TRUE(platform::WaitForTasks()) << c.name;
        // The handler may run after the tasks are done, so this waits up to 2 s for it.
        for (int i = 0; i < 200 && boxText.isEmpty(); ++i)
            QTest::qWait(10);
        EXPECT_EQ(boxText, QStringLiteral("导出完成.")) << c.name;
        // "0" alone means no progress dialog existed and none was visible while the box was up.
        EXPECT_EQ(progressShown, QStringList{QStringLiteral("0")}) << c.name;
        EXPECT_EQ(window.findChildren<QProgressDialog*>().size(), 0) << c.name;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.name;
    }
    platform::SetPrompts(scripted);
}

TEST_F(ExportTest, MergeAsksForColumnsRefusesWrongOnesAndWritesTwoSheets)
{
    const QString id = QStringLiteral("44030419800101005X");
    // 甲, 丙 and 丁 share one ID, 丙's in lower case; 乙 has ID "1".
    Fill({{"城关镇", "一小", "甲", id, "500"}, {"城关镇", "一小", "乙", "1", "7"},
          {"城关镇", "二小", "丙", id.toLower(), "300.25"}, {"城关镇", "二小", "丁", id, "200.5"}});
    const QString path = dir.filePath(QStringLiteral("merge.xlsx"));
    prompts.ChooseFile(path);
    QStringList stillOpen;
    OnModal<workspace::INPUTDLG>([&](workspace::INPUTDLG* d) {
        // Enter with an empty edit does nothing; a column beyond the grid is refused; Enter
        // with good numbers is the OK button.
        QTest::keyClicks(d->IdEdit(), QStringLiteral("4"));
        d->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/inputdlg.png"));
        // Return with the amount edit empty leaves the dialog open and shows nothing.
        QTest::keyClick(d->IdEdit(), Qt::Key_Return);
        stillOpen << QString::number(d->isVisible());
        // The grid has 6 columns, numbered 0 to 5, so 6 is refused with a message and the dialog
        // stays open.
        QTest::keyClicks(d->AmountEdit(), QStringLiteral("6"));
        QTest::keyClick(d->AmountEdit(), Qt::Key_Return);
        stillOpen << QString::number(d->isVisible());
        // The total would overwrite the ID.
        d->AmountEdit()->clear();
        QTest::keyClicks(d->AmountEdit(), QStringLiteral("4"));
        QTest::keyClick(d->AmountEdit(), Qt::Key_Return);
        stillOpen << QString::number(d->isVisible());
        d->AmountEdit()->clear();
        QTest::keyClicks(d->AmountEdit(), QStringLiteral("5"));
        QTest::keyClick(d->AmountEdit(), Qt::Key_Return);
    });
    window.MergeAmounts();
    ASSERT_TRUE(platform::WaitForTasks());
    // One entry per check: the dialog was still visible after each of the three refused tries.
    EXPECT_EQ(stillOpen, QStringList({"1", "1", "1"}));
    // The two refusals, then the save dialog's empty text, then the completion message.
    EXPECT_EQ(prompts.Texts(), QStringList({QStringLiteral("列号应在 0 到 5 之间."), QStringLiteral("身份证号列和金额列不能是同一列."),
                                            QString(), QStringLiteral("导出完成.")}));
    // The chosen columns stay on the window for the next merge.
    EXPECT_EQ(window.IdColumn, 4);
    EXPECT_EQ(window.AmountColumn, 5);

    const QJsonObject facts = Facts(path);
    EXPECT_EQ(facts[u"sheets"].toVariant().toStringList(), QStringList({"分离出的数据", "金额合并的数据"}));
    EXPECT_EQ(facts[u"active"].toString(), QStringLiteral("分离出的数据"));
    const QJsonObject merged = facts[u"data"][u"金额合并的数据"][u"cells"].toObject();
    EXPECT_EQ(merged[u"C3"][u"value"].toString(), QStringLiteral("甲"));
    // 甲's row carries the group total, 500 + 300.25 + 200.5 = 1000.75. 乙 alone follows, and C5 is
    // empty because the other two group members left this sheet.
    EXPECT_EQ(merged[u"E3"][u"value"].toDouble(), 1000.75);
    // The ID column uses the text format "@".
    EXPECT_EQ(merged[u"D3"][u"format"].toString(), QStringLiteral("@"));
    EXPECT_EQ(merged[u"C4"][u"value"].toString(), QStringLiteral("乙"));
    EXPECT_TRUE(merged[u"C5"][u"value"].isNull());
    EXPECT_EQ(merged[u"C6"][u"borders"].toString(), QStringLiteral("LTRB"));
    const QJsonObject split = facts[u"data"][u"分离出的数据"][u"cells"].toObject();
    EXPECT_EQ(split[u"A1"][u"value"].toString(), kTable);
    // 丙 and 丁, the other members of 甲's group, sit on the split sheet with their own amounts.
    EXPECT_EQ(split[u"C3"][u"value"].toString(), QStringLiteral("丙"));
    EXPECT_EQ(split[u"E3"][u"value"].toDouble(), 300.25);
    EXPECT_EQ(split[u"C4"][u"value"].toString(), QStringLiteral("丁"));
    // Both sheets are bordered down to the grid's row count + 1.
    EXPECT_EQ(split[u"E6"][u"borders"].toString(), QStringLiteral("LTRB"));
    // The grid has 5 rows, so borders reach row 6 and row 7 has no cell.
    EXPECT_FALSE(split.contains(u"E7"));

    // An amount of the group that is no number: named, and nothing written.
    window.Grid()->SetCellText(4, 5, QStringLiteral("二百元"));
    const QString refused = dir.filePath(QStringLiteral("refused.xlsx"));
    prompts.Clear();
    prompts.ChooseFile(refused);
    OnModal<workspace::INPUTDLG>([](workspace::INPUTDLG* d) {
        QTest::keyClicks(d->IdEdit(), QStringLiteral("4"));
        QTest::keyClicks(d->AmountEdit(), QStringLiteral("5"));
        QTest::keyClick(d->AmountEdit(), Qt::Key_Return);
    });
    window.MergeAmounts();
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(prompts.Texts(), QStringList({QString(), QStringLiteral("导出失败，文件“%1”没有保存:\n第 4 行第 5 列的“二百元”不是金额, 请改正后再合并.").arg(refused)}));
    EXPECT_FALSE(QFile::exists(refused));

    // Closing the dialog runs nothing and keeps the columns.
    prompts.Clear();
    OnModal<workspace::INPUTDLG>([](workspace::INPUTDLG* d) { QTest::mouseClick(d->CloseButton(), Qt::LeftButton); });
    window.MergeAmounts();
    // No prompt at all, not even the save dialog.
    EXPECT_EQ(prompts.Count(), 0);
    EXPECT_EQ(window.IdColumn, 4);
}

TEST_F(ExportTest, PrintUsesTheTableNameAndCancelPrintsNothing)
{
    Fill({{"城关镇", "一小", "张三", "440304198001010050", "500"}});
    const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
    // The printer was set to write a PDF file when the dialog was cancelled: nothing is printed.
    prompts.CancelPrintSetToPdf(pdf);
    window.PrintTable();
    EXPECT_FALSE(QFile::exists(pdf));
    prompts.PrintToPdf(pdf);
    window.PrintTable();
    // Both attempts show the print dialog, and the second one's text is the table name.
    ASSERT_EQ(prompts.Shown().size(), 2);
    EXPECT_EQ(prompts.Shown()[0].kind, platform::ShownPrompt::Print);
    EXPECT_EQ(prompts.Shown()[1].kind, platform::ShownPrompt::Print);
    EXPECT_EQ(prompts.Shown()[1].text, kTable);
    // A PDF file begins with "%PDF".
    EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF"));
}
