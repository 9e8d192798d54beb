/*
 * Tests a data table's change history end to end: reports and restores through the history window,
 * a failed report, emptying the table through admin, and the server-side rights of lower and
 * school accounts. Each test starts from a cleared database with 表_名单 and the accounts of two
 * schools. Reports go through the real upload path. The results are checked both in the dialog and
 * by direct queries on history_entry, history_rows and history_loose. The dialog loads and
 * restores in the background, so each step is followed by WaitFor.
 */
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "HistorySupport.h"
#include "admin/core/TableAdmin.h"
#include "db/Session.h"
#include "grid/CGridCtrl.h"
#include "grid/CGridCellBase.h"
#include "gridprint/GridColors.h"
#include "history/HistoryDlg.h"
#include "history/core/HistoryHook.h"
#include "history/core/HistoryRead.h"
#include "history/core/HistoryRestore.h"
#include "platform/TaskRunner.h"
#include "support/DeskAccounts.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using namespace historytest;
using history::HistoryDlg;
using testsupport::AdminExec;
using testsupport::AdminScalar;

namespace {

// kTown and kSchool name the school whose history is examined; 乙镇 and 二校 serve as the other unit,
// which must stay untouched.
const QString kTown = QStringLiteral("甲镇");
const QString kSchool = QStringLiteral("一校");

const QList<QStringList> kFirst = {{QStringLiteral("张三"), QStringLiteral("110101200001011234"), QStringLiteral("100")},
                                   {QStringLiteral("李四"), QStringLiteral("110101200001021234"), QStringLiteral("200")},
                                   {QStringLiteral("王五"), QStringLiteral("110101200001031234"), QStringLiteral("300")}};
// 张三's amount changed, 李四 and 王五 gone, 赵六 new.
const QList<QStringList> kSecond = {{QStringLiteral("张三"), QStringLiteral("110101200001011234"), QStringLiteral("150")},
                                    {QStringLiteral("赵六"), QStringLiteral("110101200001041234"), QStringLiteral("400")}};

// Builds the same form RowsOf returns, so one equality compares a whole set in order. For example,
// kSecond gives "张三/110101200001011234/150,赵六/110101200001041234/400".
QString Joined(const QList<QStringList>& rows)
{
    QStringList out;
    for (const QStringList& row : rows)
        out << row.join(QStringLiteral("/"));
    return out.join(QStringLiteral(","));
}

class History : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PrepareDatabase(); }
    void SetUp() override
    {
        ClearAll();
        CreateNameList();
    }

    static void WaitFor(const HistoryDlg& dlg)
    {
        // Waits up to 30 seconds for the dialog to go idle, then drains the task runner so that
        // prompts and list refreshes have landed.
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.Busy(), 30000);
        platform::WaitForTasks();
    }

    // The "user@" prefix that every account recorded for the test database's login starts with.
    static std::string Account() { return testsupport::TestDatabase().user.toStdString() + "@"; }

    // Records prompt texts and answers questions; AnswerYes makes the next confirmation accept.
    platform::ScriptedPrompter m_prompts;
};

TEST_F(History, SchoolReportsTwiceAndTheAdministratorRestoresTheFirstThroughTheWindow)
{
    ASSERT_TRUE(Report(kTown, kSchool, kFirst));
    // The other school's report is there to show that the window filters by unit.
    ASSERT_TRUE(Report(QStringLiteral("乙镇"), QStringLiteral("二校"), {kFirst.at(0)}));
    ASSERT_TRUE(Report(kTown, kSchool, kSecond));
    ASSERT_EQ(RowsOf(kTown, kSchool), Joined(kSecond));

    HistoryDlg dlg(QStringLiteral("表_名单"), kTown, kSchool);
    dlg.show();
    dlg.Open();
    WaitFor(dlg);
    QTreeWidget* list = dlg.EntryList();
    ASSERT_EQ(list->topLevelItemCount(), 2);  // the other school's report is not this school's history
    // Column 6 holds the row count after each report: 3 after kFirst, 2 after kSecond.
    EXPECT_EQ(list->topLevelItem(0)->text(6), QStringLiteral("3"));
    EXPECT_EQ(list->topLevelItem(1)->text(6), QStringLiteral("2"));

    // The second report against the first: 张三 changed (his amount marked), 赵六 added, two removed.
    list->setCurrentItem(list->topLevelItem(1));
    // Selecting an entry loads its comparison in the background, hence the wait.
    WaitFor(dlg);
    // The counts follow from kFirst and kSecond: 张三 changed, 赵六 added, 李四 and 王五 removed.
    EXPECT_EQ(dlg.Summary()->text(), QStringLiteral("这次修改后共2条:新增1条,删除2条,修改1条(与修改前相比)."));
    CGridCtrl* grid = dlg.Grid();
    // A header row plus four data rows: one changed, one added and two removed.
    ASSERT_EQ(grid->Rows(), 5);
    const int name = 3, amount = 5;  // 变化, 乡镇, 学校, 姓名, 身份证号, 金额
    ASSERT_EQ(grid->CellText(0, amount), QStringLiteral("金额"));
    // Column 0 holds each row's mark, ordered changed, added, then removed.
    const QStringList marks = {grid->CellText(1, 0), grid->CellText(2, 0), grid->CellText(3, 0), grid->CellText(4, 0)};
    EXPECT_EQ(marks, QStringList({QStringLiteral("修改"), QStringLiteral("新增"), QStringLiteral("删除"), QStringLiteral("删除")}));
    // A changed cell shows the new value followed by the old one in brackets: 150 and 100.
    EXPECT_EQ(grid->CellText(1, amount), QStringLiteral("150(原:100)"));
    EXPECT_EQ(grid->CellText(1, name), QStringLiteral("张三"));
    // The changed cell has its own colour, while the rest of that row takes the colour of its
    // mark.
    EXPECT_EQ(ToQColor(grid->CellAt(1, amount)->GetBackClr()), HistoryDlg::ChangedCellColor());
    EXPECT_EQ(ToQColor(grid->CellAt(1, name)->GetBackClr()), HistoryDlg::MarkColor(history::RowMark::Changed));
    EXPECT_EQ(ToQColor(grid->CellAt(2, name)->GetBackClr()), HistoryDlg::MarkColor(history::RowMark::Added));
    EXPECT_EQ(ToQColor(grid->CellAt(3, name)->GetBackClr()), HistoryDlg::MarkColor(history::RowMark::Removed));
    const QString picture = QDir::temp().filePath(QStringLiteral("tarnwell-history-window.png"));
    // The resize and the short wait let the layout settle before the grab. Only the save of the
    // picture is checked.
    dlg.resize(1000, 560);
    QTest::qWait(50);
    EXPECT_TRUE(dlg.grab().save(picture));

    // Back to the first report, through the button and its question.
    list->setCurrentItem(list->topLevelItem(0));
    WaitFor(dlg);
    // The button is enabled once an earlier version is selected.
    ASSERT_TRUE(dlg.RestoreButton()->isEnabled());
    m_prompts.Clear();
    m_prompts.AnswerYes();
    QTest::mouseClick(dlg.RestoreButton(), Qt::LeftButton);
    WaitFor(dlg);
    const QStringList texts = m_prompts.Texts();
    // Two texts: the confirmation question and the result message.
    ASSERT_EQ(texts.size(), 2) << texts.join(QStringLiteral("|")).toStdString();
    EXPECT_TRUE(texts.at(0).startsWith(QStringLiteral("确定要将甲镇 一校的数据恢复到"))) << texts.at(0).toStdString();
    EXPECT_EQ(texts.at(1), QStringLiteral("已恢复到此版本:3条数据."));
    EXPECT_EQ(RowsOf(kTown, kSchool), Joined(kFirst));
    // The other school's single row is left as it was.
    EXPECT_EQ(RowsOf(QStringLiteral("乙镇"), QStringLiteral("二校")), Joined({kFirst.at(0)}));

    // Three changes of this school, each with its unit, its account and the rows it left.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    const std::vector<history::Entry>& entries = dlg.Entries();
    const QStringList kinds = {entries[0].kind, entries[1].kind, entries[2].kind};
    EXPECT_EQ(kinds, QStringList({QStringLiteral("report"), QStringLiteral("report"), QStringLiteral("restore")}));
    for (const history::Entry& e : entries) {
        EXPECT_EQ(e.town, kTown);
        EXPECT_EQ(e.school, kSchool);
        // rfind at position 0 returning 0 is a starts-with test against "user@".
        EXPECT_EQ(e.account.toStdString().rfind(Account(), 0), 0u) << e.account.toStdString();
    }
    EXPECT_EQ(list->topLevelItem(2)->text(3), QStringLiteral("恢复版本"));
    const QStringList counts = {list->topLevelItem(0)->text(6), list->topLevelItem(1)->text(6), list->topLevelItem(2)->text(6)};
    EXPECT_EQ(counts, QStringList({QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("3")}));
    // Four entries: this school's three plus the other school's report.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM history_entry")), QStringLiteral("4"));
    // Every change went through the routines, so nothing was logged row by row.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM history_loose")), QStringLiteral("0"));
}

TEST_F(History, FailedReportLeavesNoEntryAndItsRowsStand)
{
    ASSERT_TRUE(Report(kTown, kSchool, kFirst));
    // A value beyond what a text column holds fails the insert after the delete ran.
    const QString tooLong(40000, QChar(0x4e2d));
    // The report fails, and the first report's rows are still in place afterwards, so the delete
    // was undone with it.
    EXPECT_FALSE(Report(kTown, kSchool, {{tooLong, QStringLiteral("1"), QStringLiteral("1")}}));
    EXPECT_EQ(RowsOf(kTown, kSchool), Joined(kFirst));
    // Only the first report left an entry and a saved set of rows.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM history_entry")), QStringLiteral("1"));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM history_rows")), QStringLiteral("1"));
}

TEST_F(History, EmptiedTableComesBackFromTheHistory)
{
    ASSERT_TRUE(Report(kTown, kSchool, kFirst));
    ASSERT_TRUE(Report(QStringLiteral("乙镇"), QStringLiteral("二校"), kSecond));
    db::Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    // The emptying runs as the test database's account, through the admin routine.
    const admin::AdminResult emptied = admin::EmptyTable(session, QStringLiteral("表_名单"));
    ASSERT_TRUE(emptied.ok) << emptied.messages.join(QStringLiteral("|")).toStdString();
    ASSERT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM 表_名单")), QStringLiteral("0"));
    // One entry for each school the emptying took rows from.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(town,school,':',rows_before) ORDER BY id) FROM history_entry "
                                         "WHERE kind='empty'")),
              QStringLiteral("甲镇一校:3,乙镇二校:2"));

    // Each school's last report is the version to go back to.
    const history::EntryList all = history::ReadEntries(session, QStringLiteral("表_名单"), QString(), QString());
    ASSERT_TRUE(all.ok) << all.error.toStdString();
    ASSERT_EQ(all.entries.size(), 4u);
    for (const history::Entry& e : all.entries) {
        if (e.kind != QStringLiteral("report"))
            continue;
        // Each report's saved row count matches what it sent: 3 for 甲镇 and 2 for 乙镇.
        EXPECT_EQ(e.rowsAfter, e.town == kTown ? 3 : 2);
        const history::Version rows = history::ReadRowsAfter(session, e);
        ASSERT_TRUE(rows.ok) << rows.error.toStdString();
        // Only report entries are restored, each from its rows after, which puts back both
        // schools' last versions.
        ASSERT_TRUE(history::RestoreVersion(session, e.table, e.town, e.school, rows).ok);
    }
    EXPECT_EQ(RowsOf(kTown, kSchool), Joined(kFirst));
    EXPECT_EQ(RowsOf(QStringLiteral("乙镇"), QStringLiteral("二校")), Joined(kSecond));
}

// The history's own rights, tried with the plain client and an account that has what a school's
// desk has on a data table (read, add, delete its rows; call the two routines).
TEST_F(History, LowerAccountCannotReadWriteSkipOrForgeTheHistory)
{
    ASSERT_TRUE(Report(kTown, kSchool, kFirst));
    const QString user = QStringLiteral("h36_lower");
    const QString password = QStringLiteral("lower-pw-1");
    // The user is dropped first, so a leftover from an earlier run does not stop the CREATE.
    AdminExec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'; CREATE USER '%1'@'%' IDENTIFIED BY '%2';"
                             "GRANT SELECT, INSERT, DELETE ON 表_名单 TO '%1'@'%';"
                             "GRANT EXECUTE ON PROCEDURE tarnwell_history_begin TO '%1'@'%';"
                             "GRANT EXECUTE ON PROCEDURE tarnwell_history_end TO '%1'@'%'")
                  .arg(user, password));
    struct Attempt {
        const char* sql;
    } refused[] = {
        {"SELECT COUNT(*) FROM history_entry"},
        {"SELECT UNCOMPRESS(cells) FROM history_rows"},
        {"DELETE FROM history_entry"},
        {"UPDATE history_rows SET cells = NULL"},
        {"INSERT INTO history_entry (tbl,town,school,kind,account,at) VALUES ('表_名单','甲镇','一校','report','x',NOW())"},
        {"SELECT value FROM history_setting"},
        {"DELETE FROM history_loose"},
    };
    QStringList statements;
    for (const Attempt& a : refused)
        statements << QString::fromUtf8(a.sql);
    // TriggerNames must return at least two names. Dropping the second trigger is refused as well.
    statements << QStringLiteral("DROP TRIGGER ") + history::TriggerNames(QStringLiteral("表_名单")).at(1);
    for (const QString& sql : statements) {
        QString output;
        // Each statement must end with a nonzero status and the server's "denied" text.
        EXPECT_NE(RunAs(user, password, sql, &output), 0) << sql.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("denied"))) << sql.toStdString() << ": " << output.toStdString();
    }
    // Nothing was forged or deleted: only the first report's entry remains.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM history_entry")), QStringLiteral("1"));

    // Rows removed without the routine are logged all the same, one by one, under the account,
    // a permit made up by the desk notwithstanding.
    QString output;
    // The permit variable is set to a made-up value before a direct delete; the trigger still logs
    // the row.
    ASSERT_EQ(RunAs(user, password, QStringLiteral("SET @tw_history_permit = MD5('guess'); DELETE FROM 表_名单 WHERE 姓名='李四'"),
                    &output),
              0)
        << output.toStdString();
    // One loose row with op D, the user part of the account, and the deleted cells as a list that
    // includes the town and the school.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT CONCAT(op,' ',SUBSTRING_INDEX(account,'@',1),' ',cells) FROM history_loose")),
              QStringLiteral("D h36_lower [\"甲镇\", \"一校\", \"李四\", \"110101200001021234\", \"200\"]"));

    // Through the routine the change is an entry of its own, with the account's name.
    ASSERT_EQ(RunAs(user, password,
                        QStringLiteral("START TRANSACTION; CALL tarnwell_history_begin('表_名单','甲镇','一校','delete',NULL,'desk');"
                                       "DELETE FROM 表_名单 WHERE 乡镇='甲镇' AND 学校='一校'; CALL tarnwell_history_end(); COMMIT"),
                        &output),
              0)
        << output.toStdString();
    // rows_before is 2 because 李四 was already gone, leaving 张三 and 王五.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT CONCAT(kind,' ',SUBSTRING_INDEX(account,'@',1),' ',rows_before) FROM history_entry "
                                         "ORDER BY id DESC LIMIT 1")),
              QStringLiteral("delete h36_lower 2"));
    // Deletes made between begin and end are not logged as loose rows, so the count stays at 1.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM history_loose")), QStringLiteral("1"));

    // The user is removed so that it does not outlive the test.
    AdminExec(QStringLiteral("DROP USER '%1'@'%'").arg(user));
}

// A school's own account, through its view database: its own history only, read-only, and its
// own restore through the window.
TEST_F(History, SchoolAccountSeesAndRestoresOnlyItsOwnHistory)
{
    const testsupport::UnitAccount mine = testsupport::SchoolAccount(kTown, kSchool);
    const testsupport::UnitAccount other = testsupport::SchoolAccount(QStringLiteral("乙镇"), QStringLiteral("二校"));
    // UseUnit switches the process-wide settings, so each Report below runs under that school's
    // own account.
    testsupport::UseUnit(mine);
    ASSERT_TRUE(Report(kTown, kSchool, kFirst));
    testsupport::UseUnit(other);
    ASSERT_TRUE(Report(QStringLiteral("乙镇"), QStringLiteral("二校"), {kFirst.at(0)}));
    testsupport::UseUnit(mine);
    ASSERT_TRUE(Report(kTown, kSchool, kSecond));
    // Two distinct accounts: one per school.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(DISTINCT account) FROM history_entry")), QStringLiteral("2"));

    const QString own = testsupport::UnitDatabase(mine);
    QString output;
    // Queried through its own view database, the school sees only its own two entries, with MIN
    // and MAX both 一校, and only their two sets of rows.
    ASSERT_EQ(RunAs(mine.user, mine.password,
                    QStringLiteral("SELECT CONCAT('seen ', COUNT(*), ' ', MIN(school), MAX(school)) FROM history_entry;"
                                   "SELECT CONCAT('rows ', COUNT(*)) FROM history_rows"),
                    &output, own),
              0)
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("seen 2 一校一校"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("rows 2"))) << output.toStdString();
    // The name of the real database, used to reach the history tables directly and bypass the
    // views.
    const QString base = testsupport::TestDatabase().database;
    // Each refused, for the reason the server gives.
    const QList<std::pair<QString, QString>> refused = {
        {QStringLiteral("DELETE FROM history_entry"), QStringLiteral("not updatable")},
        {QStringLiteral("UPDATE history_rows SET cells = NULL"), QStringLiteral("not updatable")},
        {QStringLiteral("INSERT INTO history_entry (tbl,town,school,kind,account,at) VALUES ('表_名单','甲镇','一校','report','x',NOW())"),
         QStringLiteral("not insertable")},
        {QStringLiteral("SELECT COUNT(*) FROM `%1`.history_entry").arg(base), QStringLiteral("denied")},
        {QStringLiteral("DELETE FROM `%1`.history_loose").arg(base), QStringLiteral("denied")},
        {QStringLiteral("CALL `%1`.tarnwell_history_begin('表_名单','乙镇','二校','report',NULL,'desk')").arg(base),
         QStringLiteral("无权修改此单位的数据")},
    };
    for (const auto& [sql, reason] : refused) {
        // Each statement fails and the output carries the expected reason: the views cannot be
        // changed, the base tables are denied, and the routine rejects another unit.
        EXPECT_NE(RunAs(mine.user, mine.password, sql, &output, own), 0) << sql.toStdString();
        EXPECT_TRUE(output.contains(reason)) << sql.toStdString() << ": " << output.toStdString();
    }
    // The three entries from the reports are untouched.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM history_entry")), QStringLiteral("3"));

    testsupport::UseUnit(mine);
    HistoryDlg dlg(QStringLiteral("表_名单"), kTown, kSchool);
    dlg.Open();
    WaitFor(dlg);
    // The window lists only this school's two entries.
    ASSERT_EQ(dlg.EntryList()->topLevelItemCount(), 2);
    // Selects the first entry, which the result below shows to be the 3-row report.
    dlg.EntryList()->setCurrentItem(dlg.EntryList()->topLevelItem(0));
    WaitFor(dlg);
    m_prompts.AnswerYes();
    QTest::mouseClick(dlg.RestoreButton(), Qt::LeftButton);
    WaitFor(dlg);
    EXPECT_EQ(m_prompts.Texts().last(), QStringLiteral("已恢复到此版本:3条数据.")) << m_prompts.Texts().join(u'|').toStdString();
    ASSERT_EQ(dlg.Entries().size(), 3u);
    EXPECT_EQ(dlg.Entries().back().kind, QStringLiteral("restore"));
    // The restore is recorded under the school's own account.
    EXPECT_TRUE(dlg.Entries().back().account.startsWith(mine.user + QStringLiteral("@"))) << dlg.Entries().back().account.toStdString();
    EXPECT_EQ(RowsOf(kTown, kSchool), Joined(kFirst));
    // The other school's row is left as it was.
    EXPECT_EQ(RowsOf(QStringLiteral("乙镇"), QStringLiteral("二校")), Joined({kFirst.at(0)}));
}

}  // namespace
