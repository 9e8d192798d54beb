/*
 * Drives the main reporting window against a live test database: logging in by role, choosing
 * tables and units, editing and pasting into the grid, and reporting rows back. Each data table
 * has a companion info table whose single row names the check for each data column, and both data
 * tables are registered in tablename. LogIn sets the global role and unit, calls the window's
 * login-done handler and waits for the catalogue. Choose, Paste and Report then act as the user
 * and wait for the window's tasks, so grid, prompts and report log can be read afterwards.
 * Blocking cases hold a TableLock, kill a server connection or break the COMMIT through a proxy,
 * then check both the window and the stored rows.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/CTarnwellDlg.h"
#include "app/UserRole.h"
#include "grid/CGridCellBase.h"
#include "grid/CGridCellCombo.h"
#include "grid/CGridCtrl.h"
#include "db/Session.h"
#include "support/FaultProxy.h"
#include "support/ScriptedPrompter.h"
#include "platform/TaskRunner.h"
#include "support/TestDatabase.h"
#include "TableLock.h"
#include "workspace/CCHECKDLG.h"
#include "workspace/GridChecks.h"

using namespace app;
using testsupport::AdminExec;
using testsupport::AdminScalar;

namespace {

// Cell colours the checks set: red marks a wrong value, green a duplicate ID, white a checked cell
// that passed. A cell no check has touched keeps grid::COLOR_DEFAULT.
constexpr GridColor kRed = GridRgb(255, 0, 0);
constexpr GridColor kGreen = GridRgb(0, 255, 0);
constexpr GridColor kWhite = GridRgb(255, 255, 255);

// Confirmation texts for reporting and for deleting the reported rows. Tests script Yes or No
// answers to them and compare prompt lists exactly.
const QString kAskReport = QStringLiteral("上报数据将删除已报的数据\n点\"是\"上报,\"否\"取消操作.");
const QString kAskDelete = QStringLiteral("是否想删除已上报的数据\n点\"是\"删除,\"否\"取消操作.");

// Two tables of a school reporter of zu/vu: a list with checked columns, and one whose server
// column takes numbers only. vu has reported two rows, 石门小学 of the same township one.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TestDatabase();
        // In the info rows, 身份证号 gets 身份证不重复, 年级 gets 年级 and 年龄 gets 数值. vu owns two rows of 表_名单
        // and one of 表_数值; 石门小学 owns one, with a NULL 备注.
        AdminExec(QStringLiteral(
            "DELETE FROM tablename; DELETE FROM tows_account; DELETE FROM school_account;"
            "INSERT INTO tows_account VALUES ('zu','t1'),('城关镇','t2');"
            "INSERT INTO school_account VALUES ('zu','vu','s1'),('zu','石门小学','s2'),('城关镇','城关小学','s3');"
            "DROP TABLE IF EXISTS 表_名单, 表_名单info, 表_数值, 表_数值info;"
            "CREATE TABLE 表_名单 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,身份证号  text,"
            "年级  text,备注  text,PRIMARY KEY ( id ));"
            "CREATE TABLE 表_名单info (姓名 text,身份证号 text,年级 text,备注 text);"
            "INSERT INTO 表_名单info(姓名,身份证号,年级,备注) VALUE('非空','身份证不重复','年级','文本类型');"
            "INSERT INTO 表_名单 (乡镇,学校,姓名,身份证号,年级,备注) VALUES"
            " ('zu','vu','旧一','11010519491231002X','高一',''),('zu','石门小学','别校','','高二',NULL),"
            " ('zu','vu','旧二','','高二','x');"
            "CREATE TABLE 表_数值 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,年龄  int,PRIMARY KEY ( id ));"
            "CREATE TABLE 表_数值info (姓名 text,年龄 text);"
            "INSERT INTO 表_数值info(姓名,年龄) VALUE('非空','数值');"
            "INSERT INTO 表_数值 (乡镇,学校,姓名,年龄) VALUES ('zu','vu','旧',9);"
            "INSERT INTO tablename(Name) VALUES ('表_名单'),('表_数值');"));
        SetUserRole(RoleNone);
        SetCurrentUnit({});
    }

    void TearDown() override { platform::WaitForTasks(); }

    void LogIn(int role, const LoginUnit& unit)
    {
        m_window.Initialise(false);
        SetUserRole(role);
        SetCurrentUnit(unit);
        m_window.SetRoleDelayMs(0);
        QSignalSpy loaded(&m_window, &CTarnwellDlg::CatalogLoaded);
        // The login-done handler is called directly rather than through the login dialog. It reads
        // the role and unit set just before.
        m_window.WM_LOGIN_DONE();
        // The signal may already have fired inside the handler. In that case wait() times out and
        // the count covers it.
        ASSERT_TRUE(loaded.wait(20000) || loaded.count() > 0);
        platform::WaitForTasks();
    }

    // What choosing an entry of a list does: the list's selection changes and it says so.
    static void Choose(QComboBox* list, const QString& text)
    {
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        // setCurrentIndex alone does not emit activated, which Qt emits only for user choices.
        // Emitting it by hand runs the window's selection handler as a click would.
        list->setCurrentIndex(index);
        emit list->activated(index);
        // Table and unit choices read from the server on a task; the grid is only filled after it
        // ends.
        ASSERT_TRUE(platform::WaitForTasks());
    }

    void Paste(int row, int col, const QString& text)
    {
        CGridCtrl* grid = m_window.Grid();
        QApplication::clipboard()->setText(text);
        // Ctrl+V pastes the clipboard starting at the focus cell: tabs separate columns and
        // newlines separate rows.
        grid->SetFocusCellAt(row, col);
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();  // the queued whole-grid check
    }

    // Clicks "上报数据" answering the questions as given, and waits for the upload.
    void Report()
    {
        QTest::mouseClick(m_window.ReportButton(), Qt::LeftButton);
        ASSERT_TRUE(platform::WaitForTasks());
    }

    QStringList LogLines() { return m_window.ReportLogWindow()->Lines(); }

    // True once a statement of the program waits for another session's table lock.
    static bool SomeoneWaitsForALock()
    {
        return AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                          "WHERE DB=DATABASE() AND STATE LIKE 'Waiting for table%lock'"))
            != QStringLiteral("0");
    }

    GridColor Back(int row, int col) const { return m_window.Grid()->CellAt(row, col)->GetBackClr(); }
    QString Text(int row, int col) const { return m_window.Grid()->CellText(row, col); }

    // One school's stored rows of township zu as a single string, fields joined by '|' and rows by
    // ';' in id order. CONCAT_WS skips NULL fields, so 别校's NULL 备注 gives "别校||高二" with no
    // trailing '|', while an empty 备注 gives "旧一|11010519491231002X|高一|". A school with no rows
    // gives an empty string.
    static QString Rows(const QString& school, const QString& table = QStringLiteral("表_名单"))
    {
        return AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|',姓名,身份证号,年级,备注) ORDER BY id SEPARATOR ';') "
                                          "FROM %1 WHERE 乡镇='zu' AND 学校='%2'")
                               .arg(table, school));
    }

    platform::ScriptedPrompter m_prompts;
    CTarnwellDlg m_window;
};

}  // namespace

TEST_F(ReportTest, SchoolReporterSeesTheSchoolsRowsWithReadOnlyUnitCells)
{
    LogIn(RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    CGridCtrl* grid = m_window.Grid();
    // A header row plus vu's two rows; 石门小学's row is left out.
    ASSERT_EQ(grid->Rows(), 3);
    ASSERT_EQ(grid->Columns(), 7);
    EXPECT_EQ(m_window.ColumnNames, QStringList({"id", "乡镇", "学校", "姓名", "身份证号", "年级", "备注"}));
    for (int c = 1; c < 7; ++c) {
        EXPECT_EQ(Text(0, c), m_window.ColumnNames.at(c));
        // Row 0 holds the column names but is not flagged as a fixed row.
        EXPECT_FALSE(grid->CellState(0, c) & grid::CELL_FIXEDROW);
    }
    EXPECT_EQ(QStringList({Text(1, 0), Text(1, 1), Text(1, 2), Text(1, 3), Text(1, 4)}),
              QStringList({"1", "zu", "vu", "旧一", "11010519491231002X"}));
    EXPECT_EQ(QStringList({Text(2, 0), Text(2, 3), Text(2, 6)}), QStringList({"2", "旧二", "x"}));
    // A school reporter cannot edit the township and school cells; the name cell stays editable.
    for (int r = 1; r <= 2; ++r) {
        EXPECT_TRUE(grid->CellState(r, 1) & grid::CELL_READONLY);
        EXPECT_TRUE(grid->CellState(r, 2) & grid::CELL_READONLY);
        EXPECT_FALSE(grid->CellState(r, 3) & grid::CELL_READONLY);
    }
    EXPECT_EQ(m_window.StatusPane(1)->text(), QStringLiteral("当前选中表: 表_名单"));
    EXPECT_TRUE(m_window.TableList()->isEnabled());
    EXPECT_TRUE(m_window.ReportButton()->isEnabled());
    EXPECT_EQ(m_prompts.Count(), 0);

    // Rows added from the context menu get the township and the school, read-only.
    grid->AppendRows(2);
    EXPECT_EQ(Text(4, 1), QStringLiteral("zu"));
    EXPECT_EQ(Text(4, 2), QStringLiteral("vu"));
    EXPECT_TRUE(grid->CellState(4, 2) & grid::CELL_READONLY);

    // A table dropped by someone else after the catalogue was read.
    AdminExec(QStringLiteral("DROP TABLE 表_数值"));
    // Choosing a table dropped behind the window's back raises the "table deleted" prompt and
    // empties the grid to its header.
    Choose(m_window.TableList(), QStringLiteral("表_数值"));
    EXPECT_EQ(m_prompts.Texts(), QStringList({"此表已删除."}));
    EXPECT_EQ(grid->Rows(), 1);
    EXPECT_TRUE(m_window.TableList()->isEnabled());
}

TEST_F(ReportTest, PastedAndEditedCellsAreCheckedByColumnType)
{
    LogIn(RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    CGridCtrl* grid = m_window.Grid();
    // Four new rows, so the four pasted lines starting at row 3 fill rows 3 to 6.
    grid->AppendRows(4);
    Paste(3, 3, QStringLiteral("张三\t440304800101005\t高一\n"
                               "李四\t44030419800101005x\t初一\n"
                               "\t44030419800101005Y\t\n"
                               "王五\t\t小学一年级"));
    // ID numbers: 15 characters and a wrong check character red, a lower-case x upper-cased.
    EXPECT_EQ(Back(3, 4), kRed);
    // The lower-case x is upper-cased, and the number then passes its check.
    EXPECT_EQ(Text(4, 4), QStringLiteral("44030419800101005X"));
    EXPECT_EQ(Back(4, 4), kWhite);
    // The 'Y' check character is wrong, so the cell is red.
    EXPECT_EQ(Back(5, 4), kRed);
    EXPECT_EQ(Back(6, 4), grid::COLOR_DEFAULT);  // empty: untouched
    // Row 1 was not pasted into, yet turns white: the whole column is checked, not only the pasted
    // cells.
    EXPECT_EQ(Back(1, 4), kWhite);
    // A wrong or empty grade becomes a red drop-down cell offering the grades.
    EXPECT_EQ(Back(3, 5), kWhite);
    EXPECT_EQ(Back(4, 5), kRed);
    auto* combo = dynamic_cast<CGridCellCombo*>(grid->CellAt(4, 5));
    ASSERT_NE(combo, nullptr);
    // The grade list offers 16 entries, with 高一 at index 10.
    EXPECT_EQ(combo->ComboOptions().size(), 16);
    EXPECT_EQ(combo->ComboOptions().at(10), QStringLiteral("高一"));
    // Row 5's empty grade also becomes a combo cell, while row 3's valid 高一 stays a plain cell.
    EXPECT_NE(dynamic_cast<CGridCellCombo*>(grid->CellAt(5, 5)), nullptr);
    EXPECT_EQ(dynamic_cast<CGridCellCombo*>(grid->CellAt(3, 5)), nullptr);
    // An empty required name is red.
    EXPECT_EQ(Back(5, 3), kRed);
    // Row 6 has the name 王五, so it passes.
    EXPECT_EQ(Back(6, 3), kWhite);

    // Delete clears the wrong ID: the re-check turns the empty cell white.
    grid->SetFocusCellAt(5, 4);
    // Only that one cell is selected, so Delete clears just the wrong ID.
    grid->SelectBlock(5, 4, 5, 4, true, true);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(Text(5, 4), QString());
    EXPECT_EQ(Back(5, 4), kWhite);
    // Choosing a grade in the combo cell and ending the edit re-checks the whole column.
    grid->SetFocusCellAt(4, 5);
    // Ends the edit as a chosen combo entry would. The cell passes but stays a combo cell.
    grid->FinishCellEdit(4, 5, QStringLiteral("高一"));
    EXPECT_EQ(Back(4, 5), kWhite);
    EXPECT_NE(dynamic_cast<CGridCellCombo*>(grid->CellAt(4, 5)), nullptr);
}

TEST_F(ReportTest, MarkedCellsRefuseTheReport)
{
    LogIn(RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    CGridCtrl* grid = m_window.Grid();
    grid->AppendRows(3);
    Paste(3, 3, QStringLiteral("张三\t44030419800101005x\t高一\n"
                               "李四\t44030419800101005X\t高三\n"
                               "王五\t\t初一"));
    // Row 1's 备注 gets a character the report cannot send; the log names it with its row and
    // column.
    grid->SetCellText(1, 6, QString::fromUtf16(u"住址😀"));
    m_prompts.AnswerYes();
    Report();
    // Row 3's lower-case x is upper-cased and then equals row 4's number, so both are green
    // duplicates.
    EXPECT_EQ(Back(3, 4), kGreen);
    EXPECT_EQ(Back(4, 4), kGreen);
    // Row 5's empty ID is not marked; it only gets a reminder line in the log.
    EXPECT_EQ(Back(5, 4), grid::COLOR_DEFAULT);
    // 初一 is not one of the offered grades, so it is red here as in the paste test.
    EXPECT_EQ(Back(5, 5), kRed);
    EXPECT_EQ(Back(1, 6), kRed);
    // The refused report shows the confirmation, then the failure prompt; the stored rows stay as
    // they were.
    EXPECT_EQ(m_prompts.Texts(), QStringList({kAskReport, "上报数据失败,请看说明!"}));
    EXPECT_EQ(LogLines(), QStringList({"->   【数据上报失败,请检查错误.】", "->   【红色为数据错误,绿色为号码重复】",
                                       "->   【提醒:身份证号码不能为空.】",
                                       QString::fromUtf16(u"->   【第1行\"备注\"列的字符\"😀\"无法上报,请改用其他字符.】")}));
    EXPECT_TRUE(m_window.ReportLogWindow()->isVisible());
    EXPECT_TRUE(m_window.ReportButton()->isEnabled());
    EXPECT_TRUE(m_window.TableList()->isEnabled());
    EXPECT_EQ(Rows(QStringLiteral("vu")), QStringLiteral("旧一|11010519491231002X|高一|;旧二||高二|x"));

    // No leaves everything as it is.
    m_prompts.Clear();
    m_prompts.AnswerNo();
    // Answering No to the confirmation runs no checks, so the earlier marks stay.
    Report();
    EXPECT_EQ(m_prompts.Texts(), QStringList({kAskReport}));
    EXPECT_TRUE(m_window.ReportButton()->isEnabled());
    EXPECT_EQ(Back(5, 5), kRed);

    // Once mended, every mark clears and the rows go up.
    grid->SetCellText(1, 6, QStringLiteral("住址"));
    // Clearing row 4's ID removes the duplicate, and 高一 replaces the refused grade.
    grid->SetCellText(4, 4, QString());
    grid->SetCellText(5, 5, QStringLiteral("高一"));
    // The log is emptied so its last line belongs to this report.
    m_window.ReportLogWindow()->ClearReportLog();
    m_prompts.AnswerYes();
    Report();
    EXPECT_EQ(Back(1, 6), kWhite);
    EXPECT_EQ(Back(3, 4), kWhite);
    // Five rows: vu's two stored rows plus the three pasted ones.
    EXPECT_EQ(LogLines().last(), QStringLiteral("->   此次成功上报:5条数据,请核对."));
}

TEST_F(ReportTest, CleanReportReplacesExactlyTheSchoolsRowsAndCountsDown)
{
    LogIn(RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    CGridCtrl* grid = m_window.Grid();
    grid->AppendRows(2);
    // Typed values: the report removes blanks, quotes and backslashes, keeps full-width spaces.
    grid->SetCellText(1, 3, QStringLiteral("O'Brien"));
    grid->SetCellText(2, 3, QStringLiteral("张 三"));
    grid->SetCellText(2, 6, QString::fromUtf16(u"甲\u3000乙\\"));
    grid->SetCellText(3, 3, QStringLiteral("李四"));
    grid->SetCellText(3, 5, QStringLiteral("小学一年级 "));
    // Row 4 holds only the township and school (and blanks): it is dropped.
    grid->SetCellText(4, 6, QStringLiteral("  "));
    m_prompts.AnswerYes();
    Report();
    EXPECT_EQ(m_prompts.Texts(), QStringList({kAskReport}));
    EXPECT_EQ(LogLines(), QStringList({"->   程序开始上报表格数据...", "->   程序已将上次上报数据删除.",
                                       "->   此次成功上报:3条数据,请核对."}));
    // Five grid rows before the report, four after: the dropped row also leaves the grid.
    EXPECT_EQ(grid->Rows(), 4);
    // The grid shows the cleaned value that was sent.
    EXPECT_EQ(Text(1, 3), QStringLiteral("OBrien"));
    EXPECT_EQ(Rows(QStringLiteral("vu")), QString::fromUtf16(u"OBrien|11010519491231002X|高一|;张三||高二|甲\u3000乙;李四||小学一年级|"));
    // 石门小学's row is untouched: the report replaces only vu's rows.
    EXPECT_EQ(Rows(QStringLiteral("石门小学")), QStringLiteral("别校||高二"));

    // The report button counts down from 9 and comes back after ten seconds.
    EXPECT_TRUE(m_window.CountdownRunning());
    EXPECT_FALSE(m_window.ReportButton()->isEnabled());
    // The first tick shows 9. Ten ticks in all bring back the label and re-enable the controls.
    m_window.OnCountdownTick();
    EXPECT_EQ(m_window.ReportButton()->text(), QStringLiteral("9"));
    for (int i = 0; i < 9; ++i)
        m_window.OnCountdownTick();
    EXPECT_EQ(m_window.ReportButton()->text(), QStringLiteral("上报数据"));
    EXPECT_TRUE(m_window.ReportButton()->isEnabled());
    EXPECT_TRUE(m_window.TableList()->isEnabled());
}

TEST_F(ReportTest, EmptyGridOffersToDeleteTheReportedRows)
{
    LogIn(RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    CGridCtrl* grid = m_window.Grid();
    // Every editable cell is emptied, leaving only the township and school columns filled.
    for (int r = 1; r < grid->Rows(); ++r)
        for (int c = 3; c < grid->Columns(); ++c)
            grid->SetCellText(r, c, QString());
    // Two Yes answers: one to the report question and one to deleting the reported rows.
    m_prompts.AnswerYes(2);
    {
        // Another session holds the table: the delete waits on its task, the window goes on.
        TableLock lock(QStringLiteral("表_名单"));
        QTest::mouseClick(m_window.ReportButton(), Qt::LeftButton);
        // The click has returned while the lock is still held, so the delete waits on its task,
        // not in the click.
        EXPECT_TRUE(lock.Held());
        ASSERT_TRUE(QTest::qWaitFor(SomeoneWaitsForALock, 10000));
        EXPECT_FALSE(m_window.ReportButton()->isEnabled());
        // A non-null grab shows the window still paints while its delete is blocked.
        EXPECT_FALSE(m_window.grab().isNull());
    }
    ASSERT_TRUE(platform::WaitForTasks());
    // After the delete the grid is back to its header.
    EXPECT_EQ(grid->Rows(), 1);
    EXPECT_EQ(m_prompts.Texts(), QStringList({kAskReport, kAskDelete}));
    EXPECT_EQ(LogLines(), QStringList({"->   你没填写任何数据哦.", "->   程序已将上次上报数据删除."}));
    EXPECT_EQ(Rows(QStringLiteral("vu")), QString());
    EXPECT_EQ(Rows(QStringLiteral("石门小学")), QStringLiteral("别校||高二"));
    EXPECT_TRUE(m_window.ReportButton()->isEnabled());
    // A delete-only report starts no countdown.
    EXPECT_FALSE(m_window.CountdownRunning());
}

TEST_F(ReportTest, RefusedInsertIsRolledBackWithTheColumnAndRow)
{
    LogIn(RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(m_window.TableList(), QStringLiteral("表_数值"));
    CGridCtrl* grid = m_window.Grid();
    grid->AppendRows(1);
    grid->SetCellText(2, 3, QStringLiteral("新"));
    // 年龄 is an int column on the server, so "十岁" makes the insert fail. The log then quotes the
    // column and row, and reports the rollback.
    grid->SetCellText(2, 4, QStringLiteral("十岁"));
    m_prompts.AnswerYes();
    Report();
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("->   程序上报数据失败,失败原因:"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("->   列名 ")) && lines[1].contains(QStringLiteral("年龄")))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("->   第2行有空白特殊符号."));
    EXPECT_EQ(lines[3], QStringLiteral("->   因提交失败,数据已回滚."));
    // The rollback leaves 表_数值 with only its old row.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(姓名) FROM 表_数值")), QStringLiteral("旧"));
    EXPECT_FALSE(m_window.CountdownRunning());
    EXPECT_TRUE(m_window.ReportButton()->isEnabled());
    EXPECT_TRUE(m_window.TableList()->isEnabled());
}

TEST_F(ReportTest, LostConnectionBeforeInsertOrCommitKeepsThePreviousRows)
{
    LogIn(RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    const QString before = Rows(QStringLiteral("vu"));
    // Killed at that moment on every run: the report is tried again a few times, then the
    // previous rows stay and the log ends with the server's reason. Killed while the COMMIT is
    // due, the school's stamp read back says each time that nothing landed: a rollback too.
    struct Case {
        // The upload step at which another session kills the upload's connection.
        workspace::UploadStep killAt;
        QString retried;
        QString last;
    } cases[] = {{workspace::UploadStep::Deleted, QStringLiteral(",已回滚,已重新连接到"),
                  QStringLiteral("->   因提交失败,数据已回滚.")},
                 {workspace::UploadStep::Inserted, QStringLiteral(",已回滚,已重新连接到"),
                  QStringLiteral("->   因提交失败,数据已回滚.")}};
    for (const Case& c : cases) {
        // Another session kills the upload's connection at that moment.
        m_window.SetUploadObserver([&c](workspace::UploadStep step) {
            if (step != c.killAt)
                return;
            const QString id = AdminScalar(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST "
                                                          "WHERE DB=DATABASE() AND ID<>CONNECTION_ID() AND COMMAND<>'Killed' LIMIT 1"));
            AdminExec(QStringLiteral("KILL ") + id);
        });
        m_window.ReportLogWindow()->ClearReportLog();
        m_window.Grid()->SetCellText(1, 3, QStringLiteral("新名字"));
        m_prompts.Clear();
        m_prompts.AnswerYes();
        Report();
        const QStringList lines = LogLines();
        // Every retry is killed again at the same step, so exactly five retry lines appear before
        // the report gives up.
        EXPECT_EQ(lines.filter(c.retried).size(), 5) << lines.join(u'\n').toStdString();
        ASSERT_FALSE(lines.isEmpty());
        // The last line must carry the server's reason after the rollback text.
        EXPECT_TRUE(lines.last().startsWith(c.last) && lines.last().size() > c.last.size() + 1)
            << lines.last().toStdString();
        // The previous rows are still vu's rows.
        EXPECT_EQ(Rows(QStringLiteral("vu")), before);
        EXPECT_FALSE(m_window.CountdownRunning());
        EXPECT_TRUE(m_window.ReportButton()->isEnabled());
    }
}

// The connection breaks at the report's COMMIT, before it reaches the server or with its answer
// lost: the school's stamp read back says which. Cut before, the report ran back and runs again
// (the log says rolled back); answer lost, it landed and is not run again. Either way the
// school's rows are the grid's, once. When no server answers afterwards, the log says the
// outcome is unknown (the rows did land).
TEST_F(ReportTest, ConnectionBreakingAtCommitReportsOnceAndTheLogTellsTheTruth)
{
    testsupport::FaultProxy proxy;
    // While `through` lives, connections go through the proxy, which can break the report's COMMIT
    // as each case arranges.
    testsupport::ProxiedSettings through(proxy);
    LogIn(RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    int n = 0;
    // Each break says whether the server stays gone and whether only the COMMIT's answer is lost.
    // These two flags choose the expected prompts and log.
    for (const testsupport::CommitBreak& c : testsupport::CommitBreaks()) {
        SCOPED_TRACE(c.what);
        // A new name per case tells this report's rows apart from the previous case's.
        const QString name = QStringLiteral("新名字%1").arg(++n);
        m_window.Grid()->SetCellText(1, 3, name);
        m_window.ReportLogWindow()->ClearReportLog();
        m_prompts.Clear();
        m_prompts.AnswerYes();
        // Arms the proxy for this break and scripts the prompter as the case needs.
        testsupport::Arm(proxy, c, m_prompts);
        Report();
        // Zero armed breaks left shows the break was actually hit.
        EXPECT_EQ(proxy.Armed(), 0);
        // Whatever the break, vu's rows equal the grid exactly once: the new name plus 旧二, never
        // doubled.
        EXPECT_EQ(Rows(QStringLiteral("vu")), name + QStringLiteral("|11010519491231002X|高一|;旧二||高二|x"));
        const QStringList lines = LogLines();
        ASSERT_GE(lines.size(), 3) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.mid(0, 2), QStringList({"->   程序开始上报表格数据...", "->   程序已将上次上报数据删除."}));
        // With the server gone, the retry question follows the confirmation. The log says the
        // outcome cannot be confirmed, and no countdown starts.
        if (c.serverGone) {
            EXPECT_EQ(m_prompts.Texts(), QStringList({kAskReport, db::ConnectRetryText()}));
            ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
            EXPECT_TRUE(lines[2].startsWith(QStringLiteral("->   提交时数据库连接中断(")) &&
                        lines[2].endsWith(QStringLiteral("),无法确认此次上报是否已提交,请重新选择学校核对已报数据.")))
                << lines[2].toStdString();
            EXPECT_FALSE(m_window.CountdownRunning());
            EXPECT_TRUE(m_window.ReportButton()->isEnabled());
        } else {
            EXPECT_EQ(m_prompts.Texts(), QStringList({kAskReport}));
            if (c.answerLost) {
                EXPECT_EQ(lines.mid(2), QStringList({"->   此次成功上报:2条数据,请核对."}));
            } else {
                // Cut before it reached the server, the log has five lines. The reconnect line
                // names the proxy's port and the first re-run, then the delete and success lines
                // repeat.
                ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
                EXPECT_TRUE(lines[2].contains(QRegularExpression(QStringLiteral(
                    "^->   数据库连接中断\\(.+\\),已回滚,已重新连接到127\\.0\\.0\\.1:%1,第1次重新上报\\.$").arg(proxy.Port()))))
                    << lines[2].toStdString();
                EXPECT_EQ(lines.mid(3), QStringList({"->   程序已将上次上报数据删除.", "->   此次成功上报:2条数据,请核对."}));
            }
            // A school reporter waits for the countdown before the next report.
            EXPECT_TRUE(m_window.CountdownRunning());
            // Ten ticks end the countdown, so the next case's report button is enabled again.
            for (int i = 0; i < 10; ++i)
                m_window.OnCountdownTick();
        }
        if (c.answerLost) {
            EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("已回滚")));
        }
    }
}

TEST_F(ReportTest, CountyAdministratorChoosesTableTownshipAndSchool)
{
    LogIn(RoleCounty, {});
    // A township chosen before any table raises the choose-a-table prompt and clears the
    // selection.
    m_window.TownList()->addItem(QStringLiteral("zu"));  // as if filled earlier
    Choose(m_window.TownList(), QStringLiteral("zu"));
    EXPECT_EQ(m_prompts.Texts(), QStringList({"请选择要上报的表."}));
    EXPECT_EQ(m_window.TownList()->currentIndex(), -1);
    m_window.TownList()->clear();

    // Choosing a table fills the township list from the account tables; the grid stays empty until
    // a school is chosen.
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    QStringList towns;
    for (int i = 0; i < m_window.TownList()->count(); ++i)
        towns << m_window.TownList()->itemText(i);
    EXPECT_EQ(QSet<QString>(towns.begin(), towns.end()), QSet<QString>({"zu", "城关镇"}));
    EXPECT_TRUE(m_window.TownList()->isEnabled());
    EXPECT_EQ(m_window.Grid()->Rows(), 1);

    Choose(m_window.TownList(), QStringLiteral("zu"));
    // zu has two schools, vu and 石门小学.
    EXPECT_EQ(m_window.SchoolList()->count(), 2);
    EXPECT_TRUE(m_window.SchoolList()->isEnabled());
    Choose(m_window.SchoolList(), QStringLiteral("石门小学"));
    ASSERT_EQ(m_window.Grid()->Rows(), 2);
    EXPECT_EQ(Text(1, 3), QStringLiteral("别校"));
    EXPECT_TRUE(m_window.Grid()->CellState(1, 2) & grid::CELL_READONLY);

    // An administrator's report leaves the controls free at once: no countdown.
    m_window.Grid()->SetCellText(1, 3, QStringLiteral("别校新"));
    m_prompts.Clear();
    m_prompts.AnswerYes();
    Report();
    // The NULL 备注 is written back as an empty string, so a trailing '|' now appears.
    EXPECT_EQ(Rows(QStringLiteral("石门小学")), QStringLiteral("别校新||高二|"));
    EXPECT_FALSE(m_window.CountdownRunning());
    EXPECT_TRUE(m_window.ReportButton()->isEnabled());
    EXPECT_TRUE(m_window.SchoolList()->isEnabled());

    // Another table: the school's selection and the rows go, the township stays.
    Choose(m_window.TableList(), QStringLiteral("表_数值"));
    // Another table clears the school selection and the rows but keeps the township.
    EXPECT_EQ(m_window.SchoolList()->currentIndex(), -1);
    EXPECT_EQ(m_window.TownList()->currentText(), QStringLiteral("zu"));
    EXPECT_EQ(m_window.Grid()->Rows(), 1);
    m_prompts.Clear();
    QTest::mouseClick(m_window.ReportButton(), Qt::LeftButton);
    // Reporting with no school chosen is refused with this prompt.
    EXPECT_EQ(m_prompts.Texts(), QStringList({"乡镇或学校没有选择."}));
}

TEST_F(ReportTest, TownshipAdministratorsSchoolListAndItsFailure)
{
    LogIn(RoleTownship, {QStringLiteral("zu"), {}});
    // With the account table renamed, the school list read fails. The server's error text and a
    // load-failure prompt follow.
    AdminExec(QStringLiteral("RENAME TABLE school_account TO school_account_away"));
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    AdminExec(QStringLiteral("RENAME TABLE school_account_away TO school_account"));
    const QStringList texts = m_prompts.Texts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("school_account' doesn't exist"))) << texts[0].toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("学校列表加载失败，请检查网络."));
    EXPECT_EQ(m_window.SchoolList()->count(), 0);

    // Choosing a table again fills the list, once.
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    EXPECT_EQ(m_window.SchoolList()->count(), 2);
    Choose(m_window.SchoolList(), QStringLiteral("vu"));
    EXPECT_EQ(m_window.Grid()->Rows(), 3);
    // Choosing the same table again keeps two schools, not four.
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    EXPECT_EQ(m_window.SchoolList()->count(), 2);
}

TEST_F(ReportTest, TablesChangedReloadsTheListFromTheServer)
{
    LogIn(RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    // The new table is registered behind the window's back; only the reload picks it up.
    AdminExec(QStringLiteral("INSERT INTO tablename(Name) VALUES ('表_无类型')"));
    {
        // The list is read on a task: with the table held by another session the window
        // returns at once and keeps painting; the list changes once it has been read.
        TableLock lock(QStringLiteral("tablename"));
        m_window.WM_TABLES_CHANGED();
        EXPECT_TRUE(lock.Held());
        ASSERT_TRUE(QTest::qWaitFor(SomeoneWaitsForALock, 10000));
        EXPECT_FALSE(m_window.grab().isNull());
        // The list keeps its two entries while the read is blocked.
        EXPECT_EQ(m_window.TableList()->count(), 2);
    }
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(m_window.TableList()->count(), 3);
    EXPECT_EQ(m_window.TableList()->itemText(2), QStringLiteral("表_无类型"));
    // After the reload no table is selected.
    EXPECT_EQ(m_window.TableList()->currentIndex(), -1);
    // A table the catalogue has no types for checks nothing.
    m_window.TableList()->setCurrentIndex(2);
    // A table with no info table gives an empty type for every column.
    EXPECT_EQ(m_window.ColumnTypeOf(1), QString());
    m_window.TableList()->setCurrentIndex(0);
    EXPECT_EQ(m_window.ColumnTypeOf(2), QStringLiteral("身份证不重复"));
    // A column the info row does not cover also gives an empty type.
    EXPECT_EQ(m_window.ColumnTypeOf(5), QString());
}

TEST_F(ReportTest, ReportIsRefusedWhenTheColumnListDoesNotDescribeTheGrid)
{
    LogIn(RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    const QString before = Rows(QStringLiteral("vu"));
    // The next table cannot be read (the user gives up on the connection): the grid keeps the
    // first table's header, the table list names the second.
    const db::ConnectionSettings saved = db::Settings();
    // Port 1 with a No answer makes the second table's read fail, so the grid keeps 表_名单's seven
    // columns.
    db::Settings().port = 1;
    m_prompts.AnswerNo();
    Choose(m_window.TableList(), QStringLiteral("表_数值"));
    db::Settings() = saved;
    CGridCtrl* grid = m_window.Grid();
    EXPECT_EQ(grid->Columns(), 7);
    grid->AppendRows(1);
    grid->SetCellText(1, 3, QStringLiteral("新"));
    grid->SetCellText(1, 4, QStringLiteral("8"));
    m_prompts.Clear();
    // Two Yes answers are ready, yet only the mismatch prompt appears: the report is refused
    // before its confirmation.
    m_prompts.AnswerYes(2);
    Report();
    EXPECT_EQ(m_prompts.Texts(), QStringList({"表格的列与所选的表不一致,请重新选择表后再上报."}));
    // Neither table changes.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(姓名) FROM 表_数值")), QStringLiteral("旧"));
    EXPECT_EQ(Rows(QStringLiteral("vu")), before);
    EXPECT_TRUE(m_window.ReportButton()->isEnabled());
    EXPECT_TRUE(m_window.TableList()->isEnabled());
}

TEST_F(ReportTest, ClosingDuringAnUploadWaitsForItsEnd)
{
    LogIn(RoleSchool, {QStringLiteral("zu"), QStringLiteral("vu")});
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    m_window.show();
    m_window.Grid()->SetCellText(1, 3, QStringLiteral("新名字"));
    {
        TableLock lock(QStringLiteral("表_名单"));
        m_prompts.AnswerYes();
        QTest::mouseClick(m_window.ReportButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(SomeoneWaitsForALock, 10000));
        // The user closes the window while the upload waits for the other session.
        m_prompts.Clear();
        m_prompts.AnswerYes();
        // close() returns false while the upload runs, and the tasks-running text is the only
        // prompt.
        EXPECT_FALSE(m_window.close());
        EXPECT_EQ(m_prompts.Texts(), QStringList({CTarnwellDlg::TasksRunningText()}));
        EXPECT_TRUE(m_window.isVisible());
        EXPECT_FALSE(m_window.grab().isNull());
        EXPECT_TRUE(lock.Held());
    }
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(Rows(QStringLiteral("vu")), QStringLiteral("新名字|11010519491231002X|高一|;旧二||高二|x"));
    // Once it has ended the window closes as usual.
    m_prompts.Clear();
    m_prompts.AnswerYes();
    // With the upload over, the usual exit confirmation is asked, and the scripted Yes closes the
    // window.
    EXPECT_TRUE(m_window.close());
    EXPECT_EQ(m_prompts.Texts(), QStringList({"        确定要退出吗?"}));
}

TEST_F(ReportTest, SummaryLocksTheGridUntilItsRowsHaveCome)
{
    LogIn(RoleCounty, {});
    Choose(m_window.TableList(), QStringLiteral("表_名单"));
    m_window.show();
    CGridCtrl* grid = m_window.Grid();
    {
        TableLock lock(QStringLiteral("表_名单"));
        QTest::mouseClick(m_window.CountySummaryButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(SomeoneWaitsForALock, 10000));
        // While the summary's read is blocked, the grid, find and report buttons, table list and
        // menu bar are all disabled.
        EXPECT_FALSE(grid->isEnabled());
        EXPECT_FALSE(m_window.FindButton()->isEnabled());
        EXPECT_FALSE(m_window.ReportButton()->isEnabled());
        EXPECT_FALSE(m_window.TableList()->isEnabled());
        EXPECT_FALSE(m_window.menuBar()->isEnabled());
    }
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_TRUE(grid->isEnabled());
    EXPECT_TRUE(m_window.FindButton()->isEnabled());
    EXPECT_TRUE(m_window.menuBar()->isEnabled());
    EXPECT_TRUE(m_window.CountySummaryButton()->isEnabled());
    // The header plus all three rows of 表_名单, across both schools.
    ASSERT_EQ(grid->Rows(), 4);
    EXPECT_EQ(QStringList({Text(1, 3), Text(2, 3), Text(3, 3)}), QStringList({"旧一", "旧二", "别校"}));
    EXPECT_EQ(m_prompts.Count(), 0);
}

TEST_F(ReportTest, BrokenSummaryStreamLeavesNoPartialRowsAndSaysWhy)
{
    // Rows enough that the server cannot have sent them all before the connection is cut.
    AdminExec(QStringLiteral(
        "DROP TABLE IF EXISTS 表_大;"
        "CREATE TABLE 表_大 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,PRIMARY KEY ( id ));"
        "CREATE TABLE IF NOT EXISTS 表_大info (姓名 text);"
        "INSERT INTO 表_大info VALUES ('文本类型');"
        "INSERT INTO 表_大 (乡镇,学校,姓名) SELECT 'zu','vu',TO_BASE64(RANDOM_BYTES(300)) FROM seq_1_to_60000;"
        "INSERT INTO tablename(Name) VALUES ('表_大')"));
    LogIn(RoleCounty, {});
    Choose(m_window.TableList(), QStringLiteral("表_大"));
    // When the observer reports 0 rows, the summary's query is found by its ASCII text and its
    // connection killed.
    m_window.SetSummaryObserver([](int rows) {
        if (rows != 0)
            return;
        // The statement is logged in the session's charset: match its ASCII part.
        AdminExec(QStringLiteral("KILL ")
                  + AdminScalar(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE ID<>CONNECTION_ID() AND DB=DATABASE() "
                                               "AND INFO LIKE 'SELECT * FROM %in (select account from school_account)  "
                                               "order by %' LIMIT 1")));
    });
    QTest::mouseClick(m_window.CountySummaryButton(), Qt::LeftButton);
    // Allows a minute for the broken read to end.
    ASSERT_TRUE(platform::WaitForTasks(60000));
    // No partial rows are kept: the grid holds only its header.
    EXPECT_EQ(m_window.Grid()->Rows(), 1);
    const QStringList texts = m_prompts.Texts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_FALSE(texts[0].isEmpty());
    EXPECT_TRUE(m_window.Grid()->isEnabled());
    EXPECT_TRUE(m_window.CountySummaryButton()->isEnabled());
    AdminExec(QStringLiteral("DROP TABLE 表_大, 表_大info"));
}

TEST(ReportLogWindow, LinesFromBothThreadsKeepTheirOrderEnterHidesEscEmpties)
{
    workspace::CCHECKDLG log;
    EXPECT_FALSE(log.isVisible());
    EXPECT_EQ(log.windowTitle(), QStringLiteral("上报提示框"));
    // Log text is drawn in blue.
    EXPECT_EQ(log.Edit()->palette().color(QPalette::Text), QColor(0, 0, 255));
    log.show();
    log.AppendReportLine(QStringLiteral("开始"));
    // Lines appended from a task thread keep their order between the lines appended before and
    // after. Only the first line of each appended text gets the "->   " prefix.
    platform::StartTask([&log] {
        for (int i = 0; i < 50; ++i)
            log.AppendReportLine(QStringLiteral("第%1行\n续").arg(i));
    });
    ASSERT_TRUE(platform::WaitForTasks());
    log.AppendReportLine(QStringLiteral("结束"));
    QStringList expected = {"->   开始"};
    for (int i = 0; i < 50; ++i)
        expected << QStringLiteral("->   第%1行").arg(i) << QStringLiteral("续");
    expected << QStringLiteral("->   结束");
    EXPECT_EQ(log.Lines(), expected);
    // The edit's text ends with a newline after the last line.
    EXPECT_EQ(log.Edit()->toPlainText(), expected.join(u'\n') + u'\n');

    // Enter hides the window and keeps its lines; Escape hides it and empties them.
    QTest::keyClick(&log, Qt::Key_Return);
    EXPECT_FALSE(log.isVisible());
    EXPECT_EQ(log.Lines().size(), expected.size());
    log.show();
    QTest::keyClick(&log, Qt::Key_Escape);
    EXPECT_FALSE(log.isVisible());
    EXPECT_TRUE(log.Lines().isEmpty());
    EXPECT_TRUE(log.Edit()->toPlainText().isEmpty());
}

TEST(GridChecks, DuplicatesAreLookedForWithinEachUniqueColumn)
{
    // Two "身份证不重复" columns: a number in both is no duplicate; one twice in a column is.
    CGridCtrl grid;
    // One header row and one fixed column; data goes into columns 3 to 5.
    grid.SetRows(4);
    grid.SetColumns(6);
    grid.SetFixedRows(1);
    grid.SetFixedColumns(1);
    const QString a = QStringLiteral("44030419800101005X"), b = QStringLiteral("11010519491231002X");
    // Row 2's lower-case copy of a matches row 1's a in column 3, so IDs are compared
    // case-insensitively. In column 4, a appears only once, so it is no duplicate even though
    // column 3 holds it.
    const QStringList rows[3] = {{a, b, "x"}, {a.toLower(), a, "x"}, {"", "", "x"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            grid.SetCellText(r + 1, c + 3, rows[r].at(c));
    const QStringList keywords = {"身份证不重复", "身份证不重复", "文本类型"};
    // A duplicate mark left by an earlier pass on (2,4) must be cleared.
    workspace::MarkCell(grid, 2, 4, a, workspace::CellMark::Duplicate);  // left from an earlier pass
    workspace::MarkDuplicateIds(grid, keywords);
    auto back = [&](int r, int c) { return grid.CellAt(r, c)->GetBackClr(); };
    EXPECT_EQ(back(1, 3), kGreen);
    EXPECT_EQ(back(2, 3), kGreen);
    // Empty cells are never counted as duplicates.
    EXPECT_NE(back(3, 3), kGreen);
    EXPECT_EQ(back(1, 4), grid::COLOR_DEFAULT);
    // The stale mark turns white, while the unique b in (1,4) keeps the default colour.
    EXPECT_EQ(back(2, 4), kWhite);
    EXPECT_EQ(back(1, 5), grid::COLOR_DEFAULT);  // text column: never looked at
}
