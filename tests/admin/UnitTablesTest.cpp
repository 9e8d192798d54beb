/*
 * Checks against the real server that a table the county makes in the dialog can be used at once
 * by a school and a township account, each limited to its own rows. It also checks that dropping
 * the table removes every view. SetUp rebuilds one township with two schools and reruns the units
 * script. The test then drives the dialog as the county and opens a separate session for each unit
 * account.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "TablesTestSupport.h"
#include "db/Session.h"
#include "support/DeskAccounts.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using admin::CCreateTble;
using testsupport::AdminExec;
using testsupport::AdminScalar;
using namespace tablestest;

namespace {

// Township zu with schools 一小 and 二小, every unit its own account, no data table.
class UnitTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearTables();
        // The account tables are replaced outright, so each test starts with exactly township zu
        // and schools 一小 and 二小.
        AdminExec(QStringLiteral("DELETE FROM tows_account; DELETE FROM school_account;"
                                 "INSERT INTO tows_account VALUES ('zu','zu-pw');"
                                 "INSERT INTO school_account VALUES ('zu','一小','zu-1'),('zu','二小','zu-2')"));
        const testsupport::ScriptRun run = testsupport::RunUnitsScript();
        // The script's output is printed when it fails, since later steps rely on the accounts it
        // sets up.
        ASSERT_EQ(run.status, 0) << run.output.toStdString();
    }

    // Views of the view databases whose names start with `prefix`.
    static QString ViewsOn(const QString& prefix)
    {
        // Both databases are named from the current database with _school and _town appended, and
        // views are matched by name prefix.
        return AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA IN "
                                          "(CONCAT(DATABASE(),'_school'), CONCAT(DATABASE(),'_town')) "
                                          "AND TABLE_NAME LIKE '%1%'")
                               .arg(prefix));
    }

    platform::ScriptedPrompter m_prompts;
};

}  // namespace

// The county creates a table through the dialog on its own account: a school and the township
// use it at once, each only for its own rows; dropped, it leaves no view behind.
TEST_F(UnitTables, TableTheCountyCreatesIsTheUnitsAtOnceAndDroppingItLeavesNoView)
{
    testsupport::UseUnit(testsupport::CountyAccount());
    {
        // Each Dialog lives in its own block, so its destructor waits for background tasks before
        // the server is checked.
        Dialog d;
        d.TypeName(QStringLiteral("名单"));
        d.TypeInCell(1, 1, QStringLiteral("姓名"));
        d.TypeInCell(1, 2, QStringLiteral("年级"));
        d.TypeInCell(1, 3, QStringLiteral("备注"));
        d.EndEdit();
        d.Press(CCreateTble::IDC_CREATE);
        EXPECT_EQ(m_prompts.Texts(), QStringList({"创建表成功."}));
    }
    EXPECT_EQ(ViewsOn(QStringLiteral("表_名单")), QStringLiteral("4"));
    const struct {
        testsupport::UnitAccount unit;
        const char* sql;
        bool allowed;
    } cases[] = {
        {testsupport::SchoolAccount(QStringLiteral("zu"), QStringLiteral("一小")), "SELECT * FROM 表_名单info", true},
        {testsupport::SchoolAccount(QStringLiteral("zu"), QStringLiteral("一小")),
         "INSERT INTO 表_名单 (乡镇,学校,姓名) VALUES ('zu','一小','甲')", true},
        {testsupport::SchoolAccount(QStringLiteral("zu"), QStringLiteral("一小")),
         "INSERT INTO 表_名单 (乡镇,学校,姓名) VALUES ('zu','二小','乙')", false},
        {testsupport::SchoolAccount(QStringLiteral("zu"), QStringLiteral("二小")),
         "INSERT INTO 表_名单 (乡镇,学校,姓名) VALUES ('zu','二小','丙')", true},
        {testsupport::SchoolAccount(QStringLiteral("zu"), QStringLiteral("二小")), "DROP TABLE 表_名单", false},
        {testsupport::TownAccount(QStringLiteral("zu")), "DELETE FROM 表_名单 WHERE 学校='一小'", true},
    };
    for (const auto& c : cases) {
        // Every case opens a fresh session with the unit's own settings, so permissions are
        // checked for each account.
        db::Session session(testsupport::UnitSettings(c.unit));
        ASSERT_TRUE(session.Open()) << c.unit.user.toStdString();
        // Execute's success must match `allowed`. On a mismatch, the SQL and the server's error
        // are printed.
        EXPECT_EQ(session.Execute(QString::fromUtf8(c.sql)), c.allowed)
            << c.sql << ": " << session.ErrorText().toStdString();
    }
    // Trace: 一小 inserts 甲, its insert of 乙 for 二小 is refused, 二小 inserts 丙, and the township
    // deletes 一小's rows, leaving only 二小丙.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(学校,姓名)) FROM 表_名单")),
              QStringLiteral("二小丙"));

    // The prompts are cleared so the drop's prompts are compared on their own.
    m_prompts.Clear();
    testsupport::UseUnit(testsupport::CountyAccount());
    {
        Dialog d;
        d.Pick(QStringLiteral("表_名单"));
        // The yes answer is queued before the press, ready for the confirmation the drop asks for.
        m_prompts.AnswerYes();
        d.Press(CCreateTble::IDC_DROP);
        EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要删除表", "删除表成功."}));
    }
    EXPECT_TRUE(ExistingTables().isEmpty());
    // After the drop, no view under this prefix is left in either database.
    EXPECT_EQ(ViewsOn(QStringLiteral("表_名单")), QStringLiteral("0"));
}
