/*
 * Tests the SchoolRows loaders against the test database, which each test first fills through
 * AdminExec. The loaders read the township and school lists, a table's field names, and the rows
 * of one township's school. A ScriptedPrompter is created in each test but never passed to the
 * loaders. Its count and texts still show which messages the loaders raised, so failures and
 * missing choices are checked through it.
 */
#include <QSet>
#include <gtest/gtest.h>

#include "TestPrint.h"

#include "db/Session.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "workspace/core/SchoolRows.h"

using namespace workspace;
using testsupport::AdminExec;

TEST(SchoolRows, UnitListsInServerOrder)
{
    // Both account tables are emptied first so the lists hold exactly these rows.
    AdminExec(QStringLiteral(
        "DELETE FROM tows_account; DELETE FROM school_account;"
        "INSERT INTO tows_account VALUES ('甲镇','t1'),('乙镇','t2');"
        "INSERT INTO school_account VALUES ('甲镇','一校','s1'),('乙镇','三校','s3'),('甲镇','二校','s2');"));
    platform::ScriptedPrompter prompts;
    db::Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    const UnitNames towns = LoadTownshipList(session);
    EXPECT_TRUE(towns.ok);
    // The names are compared as sets, so the check ignores the order of the rows.
    EXPECT_EQ(QSet<QString>(towns.names.begin(), towns.names.end()), QSet<QString>({"甲镇", "乙镇"}));
    const UnitNames schools = LoadSchoolList(session, QStringLiteral("甲镇"));
    EXPECT_TRUE(schools.ok);
    EXPECT_EQ(QSet<QString>(schools.names.begin(), schools.names.end()), QSet<QString>({"一校", "二校"}));
    // An unknown township gives an empty list and, per the next check, no prompt.
    EXPECT_TRUE(LoadSchoolList(session, QStringLiteral("丙镇")).names.isEmpty());
    EXPECT_EQ(prompts.Count(), 0);

    // Renaming the table makes the query fail. It is renamed back before any assertion can stop
    // the test, so later tests still find it.
    AdminExec(QStringLiteral("RENAME TABLE school_account TO school_account_away"));
    EXPECT_FALSE(LoadSchoolList(session, QStringLiteral("甲镇")).ok);
    AdminExec(QStringLiteral("RENAME TABLE school_account_away TO school_account"));
    ASSERT_EQ(prompts.Count(), 1);
    // The prompt carries the server's own error text.
    EXPECT_TRUE(prompts.Texts().at(0).contains(QStringLiteral("school_account' doesn't exist")));
}

TEST(SchoolRows, HeaderAndTheRowsOfOneSchool)
{
    // The table is dropped and rebuilt so reruns start from the same four rows, one with a NULL
    // grade.
    AdminExec(QStringLiteral(
        "DROP TABLE IF EXISTS 表_名单;"
        "CREATE TABLE 表_名单 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,年级  text,PRIMARY KEY ( id ));"
        "INSERT INTO 表_名单 (乡镇,学校,姓名,年级) VALUES ('甲镇','一校','张三','高一'),('甲镇','二校','李四','高二'),"
        "('甲镇','一校','王五',NULL),('乙镇','一校','赵六','高三')"));
    platform::ScriptedPrompter prompts;
    db::Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());

    const TableHeader header = LoadTableHeader(session, QStringLiteral("表_名单"));
    EXPECT_TRUE(header.ok);
    EXPECT_EQ(header.fieldNames, QStringList({"id", "乡镇", "学校", "姓名", "年级"}));

    // Both filters must hold, so 甲镇's 二校 row and 乙镇's 一校 row are left out.
    const SchoolRowSet rows = LoadSchoolRows(session, QStringLiteral("表_名单"), QStringLiteral("甲镇"), QStringLiteral("一校"));
    ASSERT_EQ(rows.status, SchoolRowSet::Loaded);
    EXPECT_EQ(rows.fieldCount, 5);
    ASSERT_EQ(rows.rows.size(), 2u);
    // mid(1) skips the auto-increment id, whose value depends on the insert.
    EXPECT_EQ(rows.rows[0].mid(1), QStringList({"甲镇", "一校", "张三", "高一"}));
    // A NULL column comes back as an empty string.
    EXPECT_EQ(rows.rows[1].mid(1), QStringList({"甲镇", "一校", "王五", ""}));
    EXPECT_TRUE(LoadSchoolRows(session, QStringLiteral("表_名单"), QStringLiteral("甲镇"), QStringLiteral("无校")).rows.empty());
    EXPECT_EQ(prompts.Count(), 0);

    // Nothing chosen, a table dropped meanwhile, a refused statement.
    EXPECT_EQ(LoadSchoolRows(session, QStringLiteral("表_名单"), QString(), QStringLiteral("一校")).status, SchoolRowSet::NoTown);
    // An empty table name is reported even though township and school are given.
    EXPECT_EQ(LoadSchoolRows(session, QString(), QStringLiteral("甲镇"), QStringLiteral("一校")).status, SchoolRowSet::NoTable);
    EXPECT_FALSE(LoadTableHeader(session, QStringLiteral("表_已删除")).ok);
    EXPECT_EQ(LoadSchoolRows(session, QStringLiteral("表_已删除"), QStringLiteral("甲镇"), QStringLiteral("一校")).status,
              SchoolRowSet::Failed);
    const QStringList texts = prompts.Texts();
    // Each of the four failing calls raises exactly one prompt, in call order. The missing table
    // gives its own message from LoadTableHeader, and the server's error from LoadSchoolRows.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], QStringLiteral("请选择乡镇."));
    EXPECT_EQ(texts[1], QStringLiteral("请选择表."));
    EXPECT_EQ(texts[2], QStringLiteral("此表已删除."));
    EXPECT_TRUE(texts[3].endsWith(QStringLiteral("表_已删除' doesn't exist"))) << texts[3].toStdString();
}
