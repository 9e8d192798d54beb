/*
 * Tests the bin for data tables: dropping a table through the admin routine moves it into a bin
 * table, and the bin dialog either restores it or removes it for good. Each test starts from a
 * cleared database holding a fresh 表_名单 with its triggers and the units' views. The dialog works
 * in the background, so every Open or click is followed by WaitFor before the list, the prompts or
 * the database are checked. Prompts go to the ScriptedPrompter member instead of a window. A
 * restore is checked across the rows, the type table, the triggers, the views, the history entries
 * and a school account's reads.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "HistorySupport.h"
#include "admin/CBinDlg.h"
#include "admin/core/TableAdmin.h"
#include "db/Session.h"
#include "history/core/HistoryHook.h"
#include "platform/TaskRunner.h"
#include "support/DeskAccounts.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using namespace historytest;
using admin::CBinDlg;
using testsupport::AdminExec;
using testsupport::AdminScalar;

namespace {

class Bin : public ::testing::Test {
protected:
    // PrepareDatabase guards itself with a static flag, so the accounts and the migration are set
    // up once per program even though each suite calls it.
    static void SetUpTestSuite() { PrepareDatabase(); }
    void SetUp() override
    {
        // Clearing comes first so that CreateNameList never meets a 表_名单 left by an earlier test.
        ClearAll();
        CreateNameList();
    }

    static void WaitFor(const CBinDlg& dlg)
    {
        // Waits up to 30 seconds for the dialog to go idle, then drains the task runner so that
        // queued completions such as prompts and list refreshes have run before anything is
        // checked.
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.Busy(), 30000);
        platform::WaitForTasks();
    }

    // The lower desks' views of `table` and of its type table, "database.table" each.
    static QString Views(const QString& table)
    {
        // ORDER BY 1 keeps the string stable, so a before and after comparison works. IFNULL turns
        // "no views" into an empty string, so a dropped table compares equal to QString(). Both
        // '%1' and '%1info' are matched in the _school and _town databases, giving four names at
        // most.
        return AdminScalar(QStringLiteral("SELECT IFNULL(GROUP_CONCAT(CONCAT(TABLE_SCHEMA,'.',TABLE_NAME) ORDER BY 1),'')"
                                          " FROM information_schema.VIEWS WHERE TABLE_SCHEMA IN (CONCAT(DATABASE(),'_school'),"
                                          " CONCAT(DATABASE(),'_town')) AND TABLE_NAME IN ('%1','%1info')")
                               .arg(table));
    }

    static int Triggers(const QString& table)
    {
        // The result counts how many of the two names returned by TriggerNames exist, so 2 means
        // both triggers are present.
        const QStringList names = history::TriggerNames(table);
        return AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=DATABASE()"
                                          " AND TRIGGER_NAME IN ('%1','%2')")
                               .arg(names.at(0), names.at(1)))
            .toInt();
    }

    static admin::AdminResult Drop(const QString& table)
    {
        // It uses EXPECT rather than ASSERT on Open because gtest's ASSERT macros can only return
        // from void functions.
        db::Session session(testsupport::TestDatabase());
        EXPECT_TRUE(session.Open());
        return admin::DropTable(session, table);
    }

    // Each test calls Clear before a click, so Texts holds only the messages from that action.
    platform::ScriptedPrompter m_prompts;
};

TEST_F(Bin, DroppedTableComesBackWithItsTypesRowsTriggersHistoryAndRights)
{
    ASSERT_TRUE(Report(QStringLiteral("甲镇"), QStringLiteral("一校"), {{QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("9")}}));
    const QString viewsBefore = Views(QStringLiteral("表_名单"));
    // Three commas mean four views: the data table and its type table, in each of the two lower
    // databases.
    ASSERT_EQ(viewsBefore.count(u','), 3) << viewsBefore.toStdString();
    ASSERT_EQ(Triggers(QStringLiteral("表_名单")), 2);

    const admin::AdminResult dropped = Drop(QStringLiteral("表_名单"));
    ASSERT_TRUE(dropped.ok) << dropped.messages.join(QStringLiteral("|")).toStdString();
    EXPECT_EQ(dropped.messages.last(), QStringLiteral("删除表成功."));
    // The dropped table no longer appears in the list of tables.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM tablename")), QStringLiteral("0"));
    EXPECT_EQ(Views(QStringLiteral("表_名单")), QString());
    const QString binName = AdminScalar(QStringLiteral("SELECT bin_name FROM table_bin"));
    // Only one table was dropped, so table_bin has a single row, and the bin table holds the one
    // reported row.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(binName)), QStringLiteral("1"));

    // The name is taken meanwhile by a new table, made by the county's own account: the old
    // one comes back under another, by that account too.
    testsupport::UseUnit(testsupport::CountyAccount());
    // Recreating 表_名单 takes the name, so the restore below cannot reuse it.
    CreateNameList();
    EXPECT_EQ(Triggers(QStringLiteral("表_名单")), 2);
    testsupport::UseUnit(testsupport::CountyAccount());
    CBinDlg dlg;
    dlg.show();
    dlg.Open();
    WaitFor(dlg);
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 1);
    const QTreeWidgetItem* item = dlg.List()->topLevelItem(0);
    EXPECT_EQ(item->text(0), QStringLiteral("表_名单"));
    // Column 2 shows the account that dropped the table, as "user@host".
    EXPECT_TRUE(item->text(2).startsWith(testsupport::TestDatabase().user + QStringLiteral("@"))) << item->text(2).toStdString();
    testsupport::UseUnit(testsupport::CountyAccount());
    // The value matches the bin_days of 30 that ClearAll writes.
    EXPECT_EQ(item->text(4), QStringLiteral("30"));
    dlg.List()->setCurrentItem(dlg.List()->topLevelItem(0));
    m_prompts.Clear();
    QTest::mouseClick(dlg.RestoreButton(), Qt::LeftButton);
    WaitFor(dlg);
    // A restore under a name that is already taken only prompts; the entry stays in the list.
    EXPECT_EQ(m_prompts.Texts(), QStringList{QStringLiteral("表名\"表_名单\"已被使用,请另取一个表名.")});
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 1);

    dlg.NameEdit()->setText(QStringLiteral("旧名单"));
    m_prompts.Clear();
    QTest::mouseClick(dlg.RestoreButton(), Qt::LeftButton);
    WaitFor(dlg);
    // The name typed was 旧名单, and the message names 表_旧名单, so the 表_ prefix is added to the typed
    // name.
    EXPECT_EQ(m_prompts.Texts(), QStringList{QStringLiteral("已从回收站恢复表\"表_旧名单\".")});
    EXPECT_TRUE(dlg.Restored());
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 0);
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM tablename WHERE Name IN ('表_名单','表_旧名单')")),
              QStringLiteral("2"));
    // The row and the column types come back under the new name.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT CONCAT_WS('/',姓名,身份证号,金额) FROM 表_旧名单")), QStringLiteral("张三/1/9"));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT CONCAT_WS('/',姓名,身份证号,金额) FROM 表_旧名单info")),
              QStringLiteral("非空/身份证/数值"));
    EXPECT_EQ(Triggers(QStringLiteral("表_旧名单")), 2);
    QString restoredViews = Views(QStringLiteral("表_旧名单"));
    // replace changes restoredViews in place. Mapping the new name back must give the original
    // list, which shows that the same four views were rebuilt.
    EXPECT_EQ(restoredViews.replace(QStringLiteral("旧名单"), QStringLiteral("名单")), viewsBefore);
    // The school reads its restored rows through its own account.
    const testsupport::UnitAccount school = testsupport::SchoolAccount(QStringLiteral("甲镇"), QStringLiteral("一校"));
    QString output;
    EXPECT_EQ(RunAs(school.user, school.password, QStringLiteral("SELECT CONCAT_WS('/',姓名,身份证号,金额) FROM 表_旧名单"),
                    &output, testsupport::UnitDatabase(school)),
              0);
    EXPECT_TRUE(output.contains(QStringLiteral("张三/1/9"))) << output.toStdString();
    // The old history entries now belong to the new name: it is the only distinct tbl.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(DISTINCT tbl) FROM history_entry")), QStringLiteral("表_旧名单"));
    // Its triggers name it: a row removed by hand is logged under the new name.
    AdminExec(QStringLiteral("DELETE FROM 表_旧名单"));
    // history_loose holds exactly one row, and its tbl and op read 表_旧名单 and D.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT CONCAT(tbl, op) FROM history_loose")), QStringLiteral("表_旧名单D"));
}

TEST_F(Bin, TablesPastTheirDaysAreRemovedForGoodWhenTheBinOpens)
{
    ASSERT_TRUE(Report(QStringLiteral("甲镇"), QStringLiteral("一校"), {{QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("9")}}));
    ASSERT_TRUE(Drop(QStringLiteral("表_名单")).ok);
    const QString binName = AdminScalar(QStringLiteral("SELECT bin_name FROM table_bin"));
    // With bin_days at 7 and the drop dated 8 days back, the table is past its days when the
    // dialog opens.
    AdminExec(QStringLiteral("REPLACE INTO history_setting VALUES ('bin_days','7');"
                             "UPDATE table_bin SET at = NOW() - INTERVAL 8 DAY"));
    CBinDlg dlg;
    dlg.Open();
    WaitFor(dlg);
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 0);
    // The LIKE pattern matches any table whose name starts with the bin name, so nothing of the
    // binned table remains.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE()"
                                         " AND TABLE_NAME LIKE '%1%'")
                              .arg(binName)),
              QStringLiteral("0"));
    // The purge also removes the history entries of the purged table.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM history_entry")), QStringLiteral("0"));
}

}  // namespace
