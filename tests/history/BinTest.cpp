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
    static void SetUpTestSuite()
    {
        ApplyHistoryMigration();
        AdminExec(QStringLiteral("DELETE FROM tows_account; DELETE FROM school_account;"
                                 "INSERT INTO tows_account VALUES ('甲镇','jia-pw');"
                                 "INSERT INTO school_account VALUES ('甲镇','一校','jia-1')"));
        // The lower desks' accounts, whose rights on a table must come back with it.
        const testsupport::ScriptRun run = testsupport::RunAccountsScript();
        ASSERT_EQ(run.status, 0) << run.output.toStdString();
    }
    void SetUp() override
    {
        ClearAll();
        CreateNameList();
    }

    static void WaitFor(const CBinDlg& dlg)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.Busy(), 30000);
        platform::WaitForTasks();
    }

    // Rights the lower desks hold on `table`, as "table:privileges" lines.
    static QString Grants(const QString& like)
    {
        return AdminScalar(QStringLiteral("SELECT IFNULL(GROUP_CONCAT(CONCAT(Table_name,':',Table_priv) ORDER BY Table_name, User),'')"
                                          " FROM mysql.tables_priv WHERE Db=DATABASE() AND Table_name LIKE '%1'")
                               .arg(like));
    }

    static int Triggers(const QString& table)
    {
        const QStringList names = history::TriggerNames(table);
        return AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=DATABASE()"
                                          " AND TRIGGER_NAME IN ('%1','%2')")
                               .arg(names.at(0), names.at(1)))
            .toInt();
    }

    static admin::AdminResult Drop(const QString& table)
    {
        db::Session session(testsupport::TestDatabase());
        EXPECT_TRUE(session.Open());
        return admin::DropTable(session, table);
    }

    platform::ScriptedPrompter m_prompts;
};

TEST_F(Bin, DroppedTableComesBackWithItsTypesRowsTriggersHistoryAndRights)
{
    ASSERT_TRUE(Report(QStringLiteral("甲镇"), QStringLiteral("一校"), {{QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("9")}}));
    const QString grantsBefore = Grants(QStringLiteral("表\\_名单%"));
    ASSERT_FALSE(grantsBefore.isEmpty());
    ASSERT_EQ(Triggers(QStringLiteral("表_名单")), 2);

    const admin::AdminResult dropped = Drop(QStringLiteral("表_名单"));
    ASSERT_TRUE(dropped.ok) << dropped.messages.join(QStringLiteral("|")).toStdString();
    EXPECT_EQ(dropped.messages.last(), QStringLiteral("删除表成功,表已移入回收站,30天内可以恢复."));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM tablename")), QStringLiteral("0"));
    EXPECT_EQ(Grants(QStringLiteral("表\\_名单%")), QString());
    const QString binName = AdminScalar(QStringLiteral("SELECT bin_name FROM table_bin"));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(binName)), QStringLiteral("1"));

    // The name is taken meanwhile by a new table: the old one comes back under another.
    CreateNameList();
    CBinDlg dlg;
    dlg.show();
    dlg.Open();
    WaitFor(dlg);
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 1);
    const QTreeWidgetItem* item = dlg.List()->topLevelItem(0);
    EXPECT_EQ(item->text(0), QStringLiteral("表_名单"));
    EXPECT_TRUE(item->text(2).startsWith(testsupport::TestDatabase().user + QStringLiteral("@")));
    EXPECT_EQ(item->text(4), QStringLiteral("30"));
    dlg.List()->setCurrentItem(dlg.List()->topLevelItem(0));
    m_prompts.Clear();
    QTest::mouseClick(dlg.RestoreButton(), Qt::LeftButton);
    WaitFor(dlg);
    EXPECT_EQ(m_prompts.Texts(), QStringList{QStringLiteral("表名\"表_名单\"已被使用,请另取一个表名.")});
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 1);

    dlg.NameEdit()->setText(QStringLiteral("旧名单"));
    m_prompts.Clear();
    QTest::mouseClick(dlg.RestoreButton(), Qt::LeftButton);
    WaitFor(dlg);
    EXPECT_EQ(m_prompts.Texts(), QStringList{QStringLiteral("已从回收站恢复表\"表_旧名单\".")});
    EXPECT_TRUE(dlg.Restored());
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 0);
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM tablename WHERE Name IN ('表_名单','表_旧名单')")),
              QStringLiteral("2"));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT CONCAT_WS('/',姓名,身份证号,金额) FROM 表_旧名单")), QStringLiteral("张三/1/9"));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT CONCAT_WS('/',姓名,身份证号,金额) FROM 表_旧名单info")),
              QStringLiteral("非空/身份证/数值"));
    EXPECT_EQ(Triggers(QStringLiteral("表_旧名单")), 2);
    QString restoredGrants = Grants(QStringLiteral("表\\_旧名单%"));
    EXPECT_EQ(restoredGrants.replace(QStringLiteral("旧名单"), QStringLiteral("名单")), grantsBefore);
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(DISTINCT tbl) FROM history_entry")), QStringLiteral("表_旧名单"));
    // Its triggers name it: a row removed by hand is logged under the new name.
    AdminExec(QStringLiteral("DELETE FROM 表_旧名单"));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT CONCAT(tbl, op) FROM history_loose")), QStringLiteral("表_旧名单D"));
}

TEST_F(Bin, TablesPastTheirDaysAreRemovedForGoodWhenTheBinOpens)
{
    ASSERT_TRUE(Report(QStringLiteral("甲镇"), QStringLiteral("一校"), {{QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("9")}}));
    ASSERT_TRUE(Drop(QStringLiteral("表_名单")).ok);
    const QString binName = AdminScalar(QStringLiteral("SELECT bin_name FROM table_bin"));
    AdminExec(QStringLiteral("REPLACE INTO history_setting VALUES ('bin_days','7');"
                             "UPDATE table_bin SET at = NOW() - INTERVAL 8 DAY"));
    CBinDlg dlg;
    dlg.Open();
    WaitFor(dlg);
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 0);
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE()"
                                         " AND TABLE_NAME LIKE '%1%'")
                              .arg(binName)),
              QStringLiteral("0"));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM history_entry")), QStringLiteral("0"));
}

}  // namespace
