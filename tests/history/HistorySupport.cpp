/*
 * Shared setup for the history and bin tests. It prepares the accounts and the migration once,
 * clears the database before each test, creates the name list, and reports a school's rows through
 * the real upload path. It also reads a school's rows back and runs SQL with the plain client
 * under another account. Admin statements go through AdminExec and AdminScalar. CreateNameList and
 * Report use db::Settings(), so they act as whichever account UseUnit selected last.
 */
#include "HistorySupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include "admin/core/TableAdmin.h"
#include "db/Session.h"
#include "support/DeskAccounts.h"
#include "support/TestDatabase.h"
#include "workspace/core/ReportLogLines.h"
#include "workspace/core/ReportUpload.h"

using testsupport::AdminExec;
using testsupport::AdminScalar;

namespace historytest {

void PrepareDatabase()
{
    // done is set only at the end: a failed ASSERT returns early and leaves it false, so the next
    // suite tries again.
    static bool done = false;
    if (done)
        return;
    // Both account tables are replaced as a whole with the two towns and two schools the tests
    // refer to.
    AdminExec(QStringLiteral("DELETE FROM tows_account; DELETE FROM school_account;"
                             "INSERT INTO tows_account VALUES ('甲镇','jia-pw'),('乙镇','yi-pw');"
                             "INSERT INTO school_account VALUES ('甲镇','一校','jia-1'),('乙镇','二校','yi-2')"));
    const testsupport::ScriptRun units = testsupport::RunUnitsScript();
    ASSERT_EQ(units.status, 0) << units.output.toStdString();
    // TARNWELL_SOURCE_DIR is pasted onto the literal at compile time, giving an absolute path to
    // the migration script.
    QFile file(QStringLiteral(TARNWELL_SOURCE_DIR "/sql/migrations/030-history.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const testsupport::ScriptRun history = testsupport::RunClient(testsupport::TestDatabase(), QString::fromUtf8(file.readAll()));
    ASSERT_EQ(history.status, 0) << history.output.toStdString();
    done = true;
}

void ClearAll()
{
    testsupport::TestDatabase();
    db::Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    // The underscores are escaped because _ is a LIKE wildcard. Without the escape, 'bin_%' would
    // also match names such as binx. The 表\_ pattern also catches each data table's info table.
    db::Result r = session.Query(QStringLiteral(
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
        "(TABLE_NAME LIKE '表\\_%' OR TABLE_NAME LIKE 'bin\\_%')"));
    QStringList drops;
    while (r.Next())
        drops << QStringLiteral("DROP TABLE `%1`;").arg(r.Value(0));
    // Every DROP runs in the same batch as the list and history deletes. bin_days is reset to 30
    // so that a test which changes it does not affect the next one.
    AdminExec(drops.join(QString()) +
              QStringLiteral("DELETE FROM tablename; DELETE FROM tablebak; DELETE FROM history_entry;"
                             "DELETE FROM history_rows; DELETE FROM history_loose;"
                             "DELETE FROM table_bin; REPLACE INTO history_setting VALUES ('bin_days','30')"));
}

void CreateNameList()
{
    db::Session session(db::Settings());
    ASSERT_TRUE(session.Open());
    // Column names and type names pair up by position: 姓名 is 非空, 身份证号 is 身份证, 金额 is 数值.
    const admin::AdminResult made = admin::CreateTable(
        session, {QStringLiteral("表_名单"), {QStringLiteral("姓名"), QStringLiteral("身份证号"), QStringLiteral("金额")},
                  {QStringLiteral("非空"), QStringLiteral("身份证"), QStringLiteral("数值")}});
    ASSERT_TRUE(made.ok) << made.messages.join(QStringLiteral("\n")).toStdString();
    // What the county's creation does where units have accounts: their views of the table.
    AdminExec(QStringLiteral("CALL tarnwell_table_views('表_名单')"));
}

bool Report(const QString& town, const QString& school, const QList<QStringList>& rows)
{
    db::Session session(db::Settings());
    // If the session cannot open, no report is attempted and the result is false.
    if (!session.Open())
        return false;
    workspace::ReportRequest request;
    request.table = QStringLiteral("表_名单");
    request.town = town;
    request.school = school;
    request.columnNames = {QStringLiteral("id"), QStringLiteral("乡镇"), QStringLiteral("学校"), QStringLiteral("姓名"),
                           QStringLiteral("身份证号"), QStringLiteral("金额")};
    for (const QStringList& row : rows)
        request.rows.push_back(QStringList{town, school} + row);
    workspace::ReportLogLines log;
    // Only the Reported outcome counts as success; any other outcome gives false.
    return workspace::UploadReport(session, request, log).outcome == workspace::UploadOutcome::Reported;
}

QString RowsOf(const QString& town, const QString& school)
{
    // Rows are ordered by id and joined in the same "a/b/c,..." form that Joined builds. An empty
    // string means the school has no rows.
    return AdminScalar(QStringLiteral("SELECT IFNULL(GROUP_CONCAT(CONCAT_WS('/',姓名,身份证号,金额) ORDER BY id SEPARATOR ','),'')"
                                      " FROM 表_名单 WHERE 乡镇='%1' AND 学校='%2'")
                           .arg(town, school));
}

int RunAs(const QString& user, const QString& password, const QString& sql, QString* output, const QString& database)
{
    // Starts from the test database's settings and overrides only the login. The database changes
    // only when one is given.
    db::ConnectionSettings settings = testsupport::TestDatabase();
    settings.user = user;
    settings.password = password;
    if (!database.isEmpty())
        settings.database = database;
    const testsupport::ScriptRun run = testsupport::RunClient(settings, sql);
    // output may be null when the caller wants only the exit status.
    if (output)
        *output = run.output;
    return run.status;
}

}  // namespace historytest
