/*
 * Integration tests that run against a live database and check what each desk account may do with
 * data tables and school accounts. The fixture resets the township and school account rows and
 * then runs the accounts script, so every test starts from the same server accounts. One test
 * creates 表_名单 as the county desk, uses it from the other desks, then drops it. Another test makes
 * the grant fail and expects the creation to be undone. A third test edits school passwords
 * through the township dialog.
 */
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "TablesTestSupport.h"
#include "admin/CTownCLS.h"
#include "app/UserRole.h"
#include "db/Session.h"
#include "grid/CGridCtrl.h"
#include "platform/TaskRunner.h"
#include "support/DeskAccounts.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using admin::CCreateTble;
using testsupport::AdminExec;
using testsupport::AdminScalar;
using testsupport::Desk;
using namespace tablestest;

namespace {

// The county, township and school accounts made by sql/accounts.sql on a database with the
// accounts of township zu and no data table.
class DeskRights : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearTables();
        // Township zu has exactly two schools, so the township test later expects rows 1 and 2 to
        // be filled and row 3 to be free.
        AdminExec(
            QStringLiteral("DELETE FROM tows_account; DELETE FROM school_account;"
                           "INSERT INTO tows_account VALUES ('zu','zu-pw'),('甲镇','jia-pw');"
                           "INSERT INTO school_account VALUES ('zu','一小','zu-1'),('zu','二小','zu-2'),"
                           "('甲镇','甲小','jia-1')"));
        // The script runs after the account rows are written; a non-zero status stops the test and
        // prints the script output.
        const testsupport::ScriptRun run = testsupport::RunAccountsScript();
        ASSERT_EQ(run.status, 0) << run.output.toStdString();
    }

    // Grants left on the server for tables whose names start with `prefix`.
    static QString GrantsOn(const QString& prefix)
    {
        // In LIKE, the '_' in the prefix matches any one character and the trailing '%' also
        // matches 表_名单info, so the count covers both tables; it comes back as text.
        return AdminScalar(QStringLiteral("SELECT COUNT(*) FROM mysql.tables_priv WHERE Db=DATABASE() "
                                          "AND Table_name LIKE '%1%'")
                               .arg(prefix));
    }

    // Creates 表_名单 (姓名, 年级) through the dialog as the county desk.
    static void CreateThroughTheDialog(Dialog& d)
    {
        d.TypeName(QStringLiteral("名单"));
        d.TypeInCell(1, 1, QStringLiteral("姓名"));
        d.TypeInCell(1, 2, QStringLiteral("年级"));
        d.TypeInCell(1, 3, QStringLiteral("备注"));
        // EndEdit commits the typed cells before the create button reads the grid.
        d.EndEdit();
        d.Press(CCreateTble::IDC_CREATE);
    }

    // Records each message the code under test shows, in order; tests clear it between phases and
    // queue answers before confirmations.
    platform::ScriptedPrompter m_prompts;
};

}  // namespace

TEST_F(DeskRights, TableTheCountyCreatesIsTheSchoolsAtOnceAndDroppingItLeavesNoGrant)
{
    testsupport::UseDesk(Desk::County);
    {
        Dialog d;
        CreateThroughTheDialog(d);
        EXPECT_EQ(m_prompts.Texts(), QStringList({"创建表成功."}));
        const QString user = db::Settings().user;
        // Checks that the dialog left the connection on the county account.
        ASSERT_EQ(user, testsupport::DeskSettings(Desk::County).user);
    }
    // A school desk reads its types and reports into it straight away.
    for (const Desk desk : {Desk::Reporting, Desk::Township}) {
        // Each desk opens its own session with its own settings, apart from the county connection.
        db::Session school(testsupport::DeskSettings(desk));
        ASSERT_TRUE(school.Open());
        for (const char* sql :
             {"SELECT * FROM  表_名单info", "INSERT INTO 表_名单 (乡镇,学校,姓名) VALUES ('zu','一小','甲')",
              " delete from 表_名单 where  学校='一小' and 乡镇='zu'",
              "SELECT * FROM 表_名单 where 乡镇='zu' and 学校='一小'"})
            EXPECT_TRUE(school.Execute(QString::fromUtf8(sql)))
                << sql << ": " << school.ErrorText().toStdString();
        // Reading and writing rows must work, but DROP must fail, so the desks get data rights
        // without the right to remove the table.
        EXPECT_FALSE(school.Execute(QStringLiteral("DROP TABLE 表_名单")));
    }
    EXPECT_EQ(GrantsOn(QStringLiteral("表_名单")), QStringLiteral("4"));

    // Clearing the prompts lets the drop phase compare only its own two messages.
    m_prompts.Clear();
    testsupport::UseDesk(Desk::County);
    {
        Dialog d;
        d.Pick(QStringLiteral("表_名单"));
        // The yes answer is queued before the press because the drop first asks 是否要删除表.
        m_prompts.AnswerYes();
        d.Press(CCreateTble::IDC_DROP);
        EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要删除表", "删除表成功."}));
    }
    EXPECT_TRUE(ExistingTables().isEmpty());
    // Zero matters because MySQL keeps table grants after DROP TABLE unless they are revoked.
    EXPECT_EQ(GrantsOn(QStringLiteral("表_名单")), QStringLiteral("0"));
}

TEST_F(DeskRights, CreationWhoseGrantFailsIsTakenBack)
{
    // The setup names a school account that is gone: the grant cannot be made.
    AdminExec(QStringLiteral("CREATE OR REPLACE VIEW tarnwell_accounts AS SELECT 'reporting' AS kind, "
                             "'nobody_here' AS user_name, '%' AS host_name"));
    testsupport::UseDesk(Desk::County);
    Dialog d;
    CreateThroughTheDialog(d);
    const QStringList texts = m_prompts.Texts();
    // The first message is not checked; the second must be the rollback notice.
    ASSERT_EQ(texts.size(), 2) << texts.join(u'\n').toStdString();
    EXPECT_EQ(texts.at(1),
              QStringLiteral(
                  "学校和乡镇的数据库账号未能获得此表的权限,已删除本次创建的表,数据库保持创建前的状态."));
    EXPECT_TRUE(ExistingTables().isEmpty());
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_EQ(GrantsOn(QStringLiteral("表_名单")), QStringLiteral("0"));
}

TEST_F(DeskRights, TownshipDeskEditsItsSchoolsAccountsThroughTheDialog)
{
    testsupport::UseDesk(Desk::Township);
    QString town = QStringLiteral("zu");
    // The lambda reads town by reference, and the dialog is destroyed before town because it is
    // declared later.
    auto dialog = std::make_unique<admin::CTownCLS>(app::RoleTownship, [&town] { return town; });
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // Waiting for tasks after the window appears lets the grid finish loading.
    ASSERT_TRUE(platform::WaitForTasks());
    CGridCtrl* grid = dialog->Grid();
    QStringList shown;
    for (int r = 1; r <= 2; ++r)
        shown << grid->CellText(r, 1) + u'=' + grid->CellText(r, 2);
    // Sorting makes the check independent of row order.
    shown.sort();
    EXPECT_EQ(shown, QStringList({"一小=zu-1", "二小=zu-2"}));  // the township sees its schools' passwords

    grid->SetCellText(3, 1, QStringLiteral("三小"));
    grid->SetCellText(3, 2, QStringLiteral("zu-3"));
    QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(m_prompts.Texts(), QStringList({"更新完成."}));
    const QString user = db::Settings().user;
    EXPECT_EQ(user, testsupport::DeskSettings(Desk::Township).user);
    // The fixed ORDER BY makes the string deterministic; the unchanged 甲镇 row shows that only zu's
    // schools were touched.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(townsname,'/',account,'=',password) "
                                         "ORDER BY townsname,password) FROM school_account")),
              QStringLiteral("zu/一小=zu-1,zu/二小=zu-2,zu/三小=zu-3,甲镇/甲小=jia-1"));
}
