#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/CTarnwellDlg.h"
#include "app/PrintPreviewDlg.h"
#include "app/QtPrompter.h"
#include "app/RoleRules.h"
#include "app/UserRole.h"
#include "grid/CGridCellBase.h"
#include "grid/CGridCtrl.h"
#include "gridprint/GridPrintDocument.h"
#include "platform/TaskRunner.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "workspace/GridTools.h"
#include "workspace/Summaries.h"

using namespace workspace;

namespace {

// A grid with a header row and row numbers, and `rows` of data texts from column 1 on.
void Fill(CGridCtrl& grid, const QList<QStringList>& rows)
{
    int cols = 1;
    for (const QStringList& r : rows)
        cols = std::max(cols, int(r.size()) + 1);
    grid.SetRows(int(rows.size()) + 1);
    grid.SetColumns(cols);
    grid.SetFixedRows(1);
    grid.SetFixedColumns(1);
    for (int r = 0; r < rows.size(); ++r) {
        grid.SetCellText(r + 1, 0, QString::number(r + 1));
        for (int c = 0; c < rows[r].size(); ++c)
            grid.SetCellText(r + 1, c + 1, rows[r][c]);
    }
}

QStringList Column(const CGridCtrl& grid, int col)
{
    QStringList out;
    for (int r = 1; r < grid.Rows(); ++r)
        out << grid.CellText(r, col);
    return out;
}

}  // namespace

TEST(Tools, FindKeepsRowsWithTheWholeTextInDataColumns)
{
    CGridCtrl grid;
    Fill(grid, {{"zu", "vu", "李四", "a"}, {"zu", "vu", "张三", "b"}, {"zu", "张三", "张三丰", "c"},
                {"zu", "vu", "王五", ""}, {"zu", "vu", "x", "张三"}});
    FindRows(grid, QStringLiteral("张三"));
    EXPECT_EQ(Column(grid, 0), QStringList({"2", "5"}));  // school column 2 is not searched

    CGridCtrl empty;
    Fill(empty, {{"zu", "vu", "a", "b"}, {"zu", "vu", "", "b"}, {"zu", "vu", "a", "b"}});
    FindRows(empty, QString());
    EXPECT_EQ(Column(empty, 0), QStringList({"2"}));

    CGridCtrl narrow;
    Fill(narrow, {{"zu", "vu"}, {"zu", "vu"}});
    FindRows(narrow, QStringLiteral("zu"));
    EXPECT_EQ(narrow.Rows(), 1);
}

TEST(Tools, SelectionSumForAColumnAndForABlock)
{
    CGridCtrl grid;
    Fill(grid, {{"10", "-5"}, {"20", "x"}, {"", "1 000"}, {"abc", ""}});
    CellPos anchor(0, 1), end(4, 1);
    SelectionSum s = UpdateSelectionSum(grid, anchor, end);
    EXPECT_EQ(CountPaneText(s.count), QStringLiteral("计数(不计空格):3 "));
    EXPECT_EQ(SumPaneText(s.sum), QStringLiteral("求和:30"));

    // The whole second column: spaces go before reading, so 1 000 adds 1000.
    anchor = CellPos{0, 2};
    end = CellPos{4, 2};
    s = UpdateSelectionSum(grid, anchor, end);
    EXPECT_EQ(s.sum, 995);
    EXPECT_EQ(s.count, 3);

    // A block dragged upwards and leftwards is normalised; −5 alone shows as its unsigned reading.
    anchor = CellPos{1, 2};
    end = CellPos{1, 2};
    EXPECT_EQ(SumPaneText(UpdateSelectionSum(grid, anchor, end).sum), QStringLiteral("求和:4294967291"));
    anchor = CellPos{3, 2};
    end = CellPos{1, 1};
    s = UpdateSelectionSum(grid, anchor, end);
    EXPECT_EQ(anchor, (CellPos{1, 1}));
    EXPECT_EQ(end, (CellPos{3, 2}));
    EXPECT_EQ(s.sum, 10 - 5 + 20 + 1);  // raw text: "1 000" reads as 1
    EXPECT_EQ(s.count, 5);
}

TEST(Tools, KeepDuplicateRowsIgnoresLetterCase)
{
    CGridCtrl grid;
    Fill(grid, {{"A"}, {"a"}, {"B"}, {""}, {""}});
    grid.SetFocusCellAt(1, 1);
    KeepDuplicateRows(grid);
    EXPECT_EQ(Column(grid, 1), QStringList({"A", "a"}));
    for (int r = 1; r < grid.Rows(); ++r)
        EXPECT_EQ(grid.CellAt(r, 1)->GetBackClr(), GridRgb(0, 255, 0));
}

TEST(Tools, HeaderSortSwitchResortsByRowNumberOnlyWhenSwitchedOn)
{
    CGridCtrl grid;
    Fill(grid, {{"b"}, {"c"}, {"a"}});
    QAction command(QStringLiteral("启用表头排序"));
    grid.SortByColumn(1, true);
    EXPECT_EQ(Column(grid, 1), QStringList({"a", "b", "c"}));
    ToggleHeaderSort(grid, &command);
    EXPECT_TRUE(grid.SortOnHeaderClick());
    EXPECT_EQ(command.text(), QStringLiteral("关闭表头排序"));
    EXPECT_EQ(Column(grid, 0), QStringList({"1", "2", "3"}));
    grid.SortByColumn(1, false);
    ToggleHeaderSort(grid, &command);
    EXPECT_FALSE(grid.SortOnHeaderClick());
    EXPECT_EQ(command.text(), QStringLiteral("启用表头排序"));
    EXPECT_EQ(Column(grid, 1), QStringList({"c", "b", "a"}));
}

TEST(Tools, HeaderSortChosenFromTheMenuTakesAnOpenEditAlongWithItsRow)
{
    app::CTarnwellDlg window;
    window.Initialise(false);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    CGridCtrl* grid = window.Grid();
    // Row numbers backwards, so that putting them in order moves every row.
    for (int r = 1; r <= 3; ++r)
        grid->SetCellText(r, 0, QString::number(4 - r));
    grid->setFocus();
    grid->SetFocusCellAt(1, 3);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
    ASSERT_NE(grid->Editor(), nullptr);

    // The command is chosen from the open menu, as a user does.
    QMenu* tools = window.Popup(1);
    QAction* command = window.Command(app::ID_HEADER_SORT);
    ASSERT_TRUE(tools->actions().contains(command));
    tools->popup(window.mapToGlobal(QPoint(100, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tools));
    tools->setActiveAction(command);
    QTest::keyClick(tools, Qt::Key_Return);
    ASSERT_TRUE(grid->SortOnHeaderClick());

    EXPECT_EQ(grid->Editor(), nullptr);
    EXPECT_EQ(grid->CellText(3, 0), QStringLiteral("3"));
    EXPECT_EQ(grid->CellText(3, 3), QStringLiteral("7"));  // with the row it was typed in
    EXPECT_EQ(grid->CellText(1, 3), QString());
    EXPECT_FALSE(grid->CellAt(3, 3)->IsEditing());
    grid->SetFocusCellAt(3, 3);
    grid->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("7"));
    QTest::keyClick(editor, Qt::Key_Return);  // no edit left open while the window goes
}

TEST(Summaries, TownAndCountyRowsOrderedWithReadOnlyUnitsOnlyForTheTownship)
{
    testsupport::AdminExec(QStringLiteral(
        "DELETE FROM school_account;"
        "INSERT INTO school_account VALUES ('甲镇','b校','p1'),('甲镇','a校','p2'),('乙镇','c校','p3');"
        "DROP TABLE IF EXISTS 表_汇总;"
        "CREATE TABLE 表_汇总 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,PRIMARY KEY ( id ));"
        "INSERT INTO 表_汇总 (乡镇,学校,姓名) VALUES ('乙镇','c校','丙'),('甲镇','b校','乙一'),('甲镇','a校','甲'),"
        "('甲镇','已撤校','丁'),('甲镇','b校','乙二')"));
    const db::ConnectionSettings settings = testsupport::TestDatabase();
    platform::ScriptedPrompter prompts;
    CGridCtrl grid;
    Fill(grid, {{"旧", "旧", "旧"}});
    auto setRows = [&](int n) { grid.SetRows(n); };

    // As the window runs it: fetched on a task, applied on the UI thread.
    SummaryRows last;
    auto load = [&](const SummaryRequest& request) {
        StartSummaryLoad(&grid, settings, request, setRows, [&](const SummaryRows& rows) { last = rows; });
        EXPECT_TRUE(platform::WaitForTasks());
        return last.status;
    };
    ASSERT_EQ(load({SummaryKind::Town, "表_汇总", "甲镇"}), SummaryRows::Loaded);
    EXPECT_EQ(Column(grid, 2), QStringList({"a校", "b校", "b校"}));
    EXPECT_EQ(Column(grid, 3), QStringList({"甲", "乙一", "乙二"}));
    EXPECT_EQ(Column(grid, 0), QStringList({"1", "2", "3"}));
    EXPECT_TRUE(grid.CellState(1, 1) & grid::CELL_READONLY);
    EXPECT_TRUE(grid.CellState(3, 2) & grid::CELL_READONLY);
    EXPECT_FALSE(grid.CellState(1, 3) & grid::CELL_READONLY);

    ASSERT_EQ(load({SummaryKind::County, "表_汇总", {}}), SummaryRows::Loaded);
    EXPECT_EQ(Column(grid, 3), QStringList({"甲", "乙一", "乙二", "丙"}));
    EXPECT_FALSE(grid.CellState(1, 1) & grid::CELL_READONLY);
    EXPECT_EQ(prompts.Count(), 0);

    // Failures before the rows come leave the grid as it was.
    const QStringList before = Column(grid, 3);
    struct Case {
        SummaryRequest request;
        QString message;
    } cases[] = {
        {{SummaryKind::County, {}, {}}, QStringLiteral("请选择表.")},
        {{SummaryKind::Town, "表_汇总", {}}, QStringLiteral("请选择乡镇.")},
        {{SummaryKind::County, "表_没有", {}},
         QStringLiteral("Table '%1.表_没有' doesn't exist").arg(settings.database)},
    };
    for (const Case& c : cases) {
        EXPECT_NE(load(c.request), SummaryRows::Loaded);
        EXPECT_EQ(SummaryMessage(last), c.message);
        EXPECT_EQ(Column(grid, 3), before);
    }
    EXPECT_EQ(prompts.Count(), 0);
}

// Rows come into the grid a few thousand at a time while the rest are read: a summary of
// several batches arrives whole, in order and decoded as the server holds it; one cancelled
// half-way leaves no data rows.
TEST(Summaries, RowsOfManyBatchesArriveWholeAndACancelledLoadLeavesNone)
{
    const int n = 10000;
    testsupport::AdminExec(
        QStringLiteral(
            "DELETE FROM school_account;"
            "INSERT INTO school_account VALUES ('甲镇','a校','p1');"
            "DROP TABLE IF EXISTS 表_大汇总;"
            "CREATE TABLE 表_大汇总 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名 text,备注 text,"
            "PRIMARY KEY ( id ));"
            "INSERT INTO 表_大汇总 (乡镇,学校,姓名,备注) SELECT '甲镇','a校',CONCAT('张·伟（',seq,'）'),"
            "IF(MOD(seq,2), NULL, CONCAT('№',seq,'，〇—ａ')) FROM seq_1_to_%1")
            .arg(n));
    const db::ConnectionSettings settings = testsupport::TestDatabase();
    platform::ScriptedPrompter prompts;
    CGridCtrl grid;
    Fill(grid, {{"旧", "旧", "旧", "旧"}});
    auto setRows = [&](int rows) { grid.SetRows(rows); };
    SummaryRows last;
    const SummaryRequest request{SummaryKind::County, "表_大汇总", {}};

    StartSummaryLoad(&grid, settings, request, setRows, [&](const SummaryRows& rows) { last = rows; });
    ASSERT_TRUE(platform::WaitForTasks(60000));
    ASSERT_EQ(last.status, SummaryRows::Loaded);
    ASSERT_EQ(grid.Rows(), n + 1);
    for (int k : {1, 2, 4096, 4097, n}) {
        EXPECT_EQ(grid.CellText(k, 0), QString::number(k));
        EXPECT_EQ(grid.CellText(k, 1), QStringLiteral("甲镇"));
        EXPECT_EQ(grid.CellText(k, 2), QStringLiteral("a校"));
        EXPECT_EQ(grid.CellText(k, 3), QStringLiteral("张·伟（%1）").arg(k));
        EXPECT_EQ(grid.CellText(k, 4), k % 2 ? QString() : QStringLiteral("№%1，〇—ａ").arg(k)) << k;
    }

    // Cancelled once the first rows are in: the grid keeps no part of the summary.
    StartSummaryLoad(
        &grid, settings, request, setRows, [&](const SummaryRows& rows) { last = rows; },
        [](int rows) {
            if (rows >= 8192)
                platform::CancelAllTasks();
        });
    ASSERT_TRUE(platform::WaitForTasks(60000));
    EXPECT_EQ(last.status, SummaryRows::Cancelled);
    EXPECT_EQ(grid.Rows(), 1);
    EXPECT_TRUE(SummaryMessage(last).isEmpty());
    EXPECT_EQ(prompts.Count(), 0);
    testsupport::AdminExec(QStringLiteral("DROP TABLE 表_大汇总"));
}

// The real preview of a long table: it opens on the first page having drawn only what it
// shows, pages on as asked, turns the paper (remembered for the table), and closing it
// prints nothing.
TEST(PrintPreview, ShowsTheFirstPageAtOnceDrawsOnlyWhatItShowsAndClosingPrintsNothing)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("学生资助名单"));
    auto* grid = new CGridCtrl(&window);
    const int rows = 5000;
    grid->SetRows(rows + 1);
    grid->SetColumns(4);
    grid->SetFixedRows(1);
    grid->SetFixedColumns(1);
    grid->SetCellText(0, 1, QStringLiteral("姓名"));
    grid->SetCellText(0, 2, QStringLiteral("身份证件号"));
    grid->SetCellText(0, 3, QStringLiteral("金额"));
    for (int r = 1; r <= rows; ++r) {
        grid->SetCellText(r, 0, QString::number(r));
        grid->SetCellText(r, 1, QStringLiteral("学生%1号").arg(r));
        grid->SetCellText(r, 2, QStringLiteral("44030419990101%1").arg(r, 4, 10, QLatin1Char('0')));
        grid->SetCellText(r, 3, QString::number(r * 10));
    }
    grid->FitColumn(2);
    const QString job = QStringLiteral("表_预览");
    grid::RememberPrintSetup(job, {});

    int pages = 0, drawnAtOpen = 0, drawnAtEnd = 0, current = 0, landscapePages = 0;
    bool seen = false;
    QTimer::singleShot(0, &window, [&] {
        for (int i = 0; i < 250 && !seen; ++i) {
            if (auto* dialog = qobject_cast<app::PrintPreviewDlg*>(QApplication::activeModalWidget())) {
                seen = true;
                QTest::qWait(50);
                pages = dialog->PageCount();
                drawnAtOpen = dialog->PagesDrawn();
                dialog->showNormal();
                dialog->resize(1000, 760);
                QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
                QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
                current = dialog->CurrentPage();
                QTest::qWait(50);
                dialog->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/print_preview.png"));
                QTest::mouseClick(dialog->LandscapeButton(), Qt::LeftButton);
                landscapePages = dialog->PageCount();
                drawnAtEnd = dialog->PagesDrawn();
                dialog->reject();
                return;
            }
            QTest::qWait(20);
        }
    });
    app::QtPrompter dialogs;
    platform::Prompter* previous = platform::SetPrompts(&dialogs);
    const bool printed = grid->PrintGrid(job);
    platform::SetPrompts(previous);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(printed);
    EXPECT_GE(pages, 100);
    EXPECT_GE(drawnAtOpen, 1);
    EXPECT_LE(drawnAtEnd, 8);  // the pages shown, a few times over, never the whole table
    EXPECT_EQ(current, 3);
    EXPECT_GT(landscapePages, pages);  // the width fitted to wider paper: fewer rows a page
    EXPECT_TRUE(grid::RememberedPrintSetup(job).landscape);
}

// Set up in the preview as a clerk does (landscape, split at a readable size, the name column
// repeated) and printed from it: the set-up is remembered for the table and the file holds
// the pages the preview counted, on landscape paper, the names on each.
TEST(PrintPreview, SetUpChosenInThePreviewIsPrintedAndRemembered)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("学生资助名单"));
    auto* grid = new CGridCtrl(&window);
    grid->SetRows(11);
    grid->SetColumns(31);
    grid->SetFixedRows(1);
    grid->SetFixedColumns(1);
    for (int c = 1; c <= 30; ++c) {
        grid->SetColumnWidthAt(c, 110);
        grid->SetCellText(0, c, QStringLiteral("列%1").arg(c));
    }
    for (int r = 1; r <= 10; ++r) {
        grid->SetCellText(r, 0, QString::number(r));
        grid->SetCellText(r, 1, QStringLiteral("学生%1").arg(r));
    }
    const QString job = QStringLiteral("表_设置");
    grid::RememberPrintSetup(job, {});
    grid::GridPrintDocument document(*grid, job);
    QPrinter printer(QPrinter::HighResolution);
    app::PrintPreviewDlg preview(printer, document);
    preview.show();
    EXPECT_EQ(preview.PageCount(), 1);
    QTest::mouseClick(preview.LandscapeButton(), Qt::LeftButton);
    preview.WidthRule()->setCurrentIndex(1);
    EXPECT_EQ(preview.RepeatColumns()->currentIndex(), 1);  // through the first column: no name column here
    preview.RepeatColumns()->setCurrentIndex(1);
    const int pages = preview.PageCount();
    EXPECT_GT(pages, 1);
    EXPECT_EQ(grid::RememberedPrintSetup(job).repeatColumns, platform::PrintDocument::Setup::kDocumentsChoice);
    preview.RepeatColumns()->setCurrentIndex(0);
    preview.RepeatColumns()->setCurrentIndex(1);
    EXPECT_EQ(grid::RememberedPrintSetup(job), (platform::PrintDocument::Setup{true, false, 1}));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("setup.pdf"));
    platform::ScriptedPrompter prompts;
    prompts.PrintToPdf(pdf);
    QTest::mouseClick(preview.PrintButton(), Qt::LeftButton);
    EXPECT_EQ(preview.result(), QDialog::Accepted);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QStringList printed = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f', Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), pages);
    for (const QString& page : printed)
        EXPECT_TRUE(page.contains(QStringLiteral("学生10"))) << page.toStdString();
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
}

// The program's message boxes and questions speak Chinese on their buttons too.
TEST(QtPrompter, ButtonsInChinese)
{
    QStringList seen;
    auto readButtons = [&seen] {
        for (int i = 0; i < 200 && seen.isEmpty(); ++i) {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                for (QAbstractButton* b : box->buttons())
                    seen << b->text();
                seen.sort();
                box->done(0);
                return;
            }
            QTest::qWait(10);
        }
    };
    app::QtPrompter dialogs;
    QTimer::singleShot(0, readButtons);
    dialogs.ShowMessage(QStringLiteral("学生资助管理"), QStringLiteral("已保存."), platform::PromptIcon::Information);
    EXPECT_EQ(seen, QStringList{QStringLiteral("确定")});
    seen.clear();
    QTimer::singleShot(0, readButtons);
    dialogs.AskYesNo(QStringLiteral("学生资助管理"), QStringLiteral("删除吗?"), platform::PromptIcon::Question);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")}));
}

namespace {

// The text of a PDF, page by page, as pdftotext reads it.
QStringList PdfPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\f', Qt::SkipEmptyParts);
}

}  // namespace

// A county's wide table fitted to the width prints too small to read: the preview says so and
// splits it in one click, repeating the columns through the name on every page across (a
// picture of a continuation page is written beside the build to look at).
TEST(PrintPreview, TooSmallToReadOffersTheSplitWithTheNamesOnEveryPage)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("学生资助名单"));
    auto* grid = new CGridCtrl(&window);
    const int cols = 31;
    grid->SetRows(21);
    grid->SetColumns(cols + 1);
    grid->SetFixedRows(1);
    grid->SetFixedColumns(1);
    const QStringList first{"乡镇", "学校", "姓名", "身份证号"};
    for (int c = 1; c <= cols; ++c) {
        grid->SetColumnWidthAt(c, 90);
        grid->SetCellText(0, c, c <= first.size() ? first[c - 1] : QStringLiteral("项目%1").arg(c));
    }
    for (int r = 1; r <= 20; ++r) {
        grid->SetCellText(r, 0, QString::number(r));
        grid->SetCellText(r, 1, QStringLiteral("白岩镇"));
        grid->SetCellText(r, 2, QStringLiteral("白岩小学"));
        grid->SetCellText(r, 3, QStringLiteral("黄小龙%1").arg(r));
        grid->SetCellText(r, 4, QStringLiteral("4403041980010100%1").arg(r, 2, 10, QLatin1Char('0')));
        for (int c = 5; c <= cols; ++c)
            grid->SetCellText(r, c, QString::number(r * c));
    }
    const QString job = QStringLiteral("表_县级");
    grid::RememberPrintSetup(job, {});
    grid::GridPrintDocument document(*grid, job);
    QPrinter printer(QPrinter::HighResolution);
    app::PrintPreviewDlg preview(printer, document);
    preview.resize(1100, 800);
    preview.show();
    QTest::qWait(50);
    ASSERT_EQ(preview.PageCount(), 1);
    EXPECT_TRUE(preview.SmallTextWarning()->isVisible());
    EXPECT_TRUE(preview.SmallTextWarning()->text().startsWith(QStringLiteral("缩放到一页宽后字号只有约 ")))
        << preview.SmallTextWarning()->text().toStdString();
    EXPECT_LT(document.TextPoints(), platform::PrintDocument::kReadablePoints);
    preview.grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/print_preview_small.png"));

    QTest::mouseClick(preview.SplitButton(), Qt::LeftButton);
    EXPECT_EQ(preview.WidthRule()->currentIndex(), 1);
    EXPECT_FALSE(preview.SmallTextWarning()->isVisible());
    EXPECT_GE(document.TextPoints(), platform::PrintDocument::kReadablePoints);
    EXPECT_EQ(preview.RepeatColumns()->currentText(), QStringLiteral("至“姓名”"));
    const int pages = preview.PageCount();
    ASSERT_GT(pages, 1);
    preview.ShowPage(2);
    QTest::qWait(50);
    preview.grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/print_preview_split.png"));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("split.pdf"));
    platform::ScriptedPrompter prompts;
    prompts.PrintToPdf(pdf);
    QTest::mouseClick(preview.PrintButton(), Qt::LeftButton);
    const QStringList printed = PdfPages(pdf);
    ASSERT_EQ(printed.size(), pages);
    for (const QString& page : printed)
        for (const char* name : {"黄小龙1 ", "黄小龙20"})
            EXPECT_TRUE(page.contains(QString::fromUtf8(name))) << page.toStdString();
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-f"),
                                              QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
                                              QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf,
                                              QStringLiteral(TARNWELL_BINARY_DIR "/printed_split_page2")});
    EXPECT_TRUE(render.waitForFinished(60000));
}

// The print dialog's page range and copies: exactly those pages, that many times, and the
// question before a long print counts them.
TEST(PrintPreview, PrintsThePageRangeAndCopiesChosen)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("学生资助名单"));
    auto* grid = new CGridCtrl(&window);
    grid->SetRows(4001);
    grid->SetColumns(3);
    grid->SetFixedRows(1);
    grid->SetFixedColumns(1);
    grid->SetCellText(0, 1, QStringLiteral("姓名"));
    for (int r = 1; r <= 4000; ++r) {
        grid->SetCellText(r, 0, QString::number(r));
        grid->SetCellText(r, 1, QStringLiteral("学生%1号").arg(r));
    }
    const QString job = QStringLiteral("表_范围");
    grid::RememberPrintSetup(job, {});
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("range.pdf"));
    const struct {
        int from, to, copies;
        QStringList pages;  // "Page n of m" of every printed page, in order
    } cases[] = {
        {2, 3, 1, {"2", "3"}},
        {3, 3, 2, {"3", "3"}},
        {0, 0, 1, {}},  // all
    };
    for (const auto& c : cases) {
        platform::ScriptedPrompter prompts;
        prompts.PrintToPdf(pdf, c.from, c.to, c.copies);
        prompts.AnswerYes();
        ASSERT_TRUE(grid->PrintGrid(job)) << c.from;
        const QStringList printed = PdfPages(pdf);
        QStringList numbers;
        int total = 0;
        for (const QString& page : printed) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Page (\\d+) of (\\d+)")).match(page);
            numbers << m.captured(1);
            total = m.captured(2).toInt();
        }
        if (c.pages.isEmpty()) {
            EXPECT_GT(total, 50);
            EXPECT_EQ(numbers.size(), total);
            // More than fifty pages: the question counts them.
            EXPECT_EQ(prompts.Texts().value(1), QStringLiteral("共 %1 页,确定要打印吗?").arg(total));
        } else {
            EXPECT_EQ(numbers, c.pages) << c.from << "-" << c.to << " x" << c.copies;
            EXPECT_EQ(prompts.Count(), 1);  // a few pages: no question
        }
    }
}

// What a printed list says is what the grid says, character for character: the ideographs
// that a CJK font draws with the glyphs of radicals (小 and ⼩, 黄 and ⻩) included, so that
// searching the PDF finds them.
TEST(PrintPreview, PrintedTextIsTheGridsText)
{
    QString ideographs = QStringLiteral("白岩镇黄龙马长风飞鸟鱼门车贝见页齐齿龟麦韦青龙小生");
    for (char16_t radical = 0x2F00; radical <= 0x2FD5; ++radical)
        ideographs += QString(QChar(radical)).normalized(QString::NormalizationForm_KC);
    QWidget window;
    window.setWindowTitle(QStringLiteral("学生资助名单"));
    auto* grid = new CGridCtrl(&window);
    const int rows = int(ideographs.size() + 5) / 6;
    grid->SetRows(rows + 1);
    grid->SetColumns(3);
    grid->SetFixedRows(1);
    grid->SetFixedColumns(1);
    grid->SetCellText(0, 1, QStringLiteral("姓名"));
    grid->SetCellText(0, 2, QStringLiteral("学校"));
    QStringList cells;
    for (int r = 1; r <= rows; ++r) {
        grid->SetCellText(r, 0, QString::number(r));
        // A filler between the ideographs, so that no two come one after the other in the font's
        // subset as well as in the code table (a run the PDF's map keeps as it is).
        QString cell;
        for (const QChar c : ideographs.mid((r - 1) * 6, 6))
            cell += QString(c) + QChar(char16_t(0x7532 + 7 * (r * 6 + cell.size())));
        cells << cell;
        grid->SetCellText(r, 1, cells.last());
        grid->SetCellText(r, 2, QStringLiteral("白岩小学"));
    }
    grid->FitColumn(1);
    const QString job = QStringLiteral("表_文字");
    grid::RememberPrintSetup(job, {});
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("text.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(grid->PrintGrid(job, &printer));
    const QString text = PdfPages(pdf).join(u'\n');
    // The rows in order, each cell's characters as the grid has them (the layout's spacing aside).
    QString letters = text;
    letters.remove(QRegularExpression(QStringLiteral("\\s")));
    qsizetype at = 0;
    for (int r = 1; r <= rows; ++r) {
        const qsizetype found = letters.indexOf(QString::number(r) + cells[r - 1] + QStringLiteral("白岩小学"), at);
        EXPECT_GE(found, at) << r << " " << cells[r - 1].toStdString() << " in " << letters.mid(at, 40).toStdString();
        at = std::max(at, found);
    }
    for (const QChar c : text)
        EXPECT_FALSE(c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF) << QString(c).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("学生资助名单")));
}
