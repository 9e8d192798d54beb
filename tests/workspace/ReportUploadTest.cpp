#include <QRegularExpression>
#include <gtest/gtest.h>
#include <optional>

#include "TestPrint.h"

#include "db/Session.h"
#include "platform/GbkText.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "workspace/core/ReportLogLines.h"
#include "workspace/core/ReportUpload.h"

using namespace workspace;
using testsupport::AdminExec;
using testsupport::AdminScalar;

namespace {

// A data table with rows of two schools of 甲镇 and one of 乙镇.
class ReportUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        AdminExec(QStringLiteral(
            "DROP TABLE IF EXISTS 表_学生;"
            "CREATE TABLE 表_学生 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,年龄  int,"
            "PRIMARY KEY ( id ));"
            "INSERT INTO 表_学生 (乡镇,学校,姓名,年龄) VALUES ('甲镇','一校','旧甲',1),('甲镇','一校','旧乙',2),"
            "('甲镇','二校','别校',3),('乙镇','一校','同名校',4)"));
        m_request = ReportRequest();
        m_request.table = QStringLiteral("表_学生");
        m_request.town = QStringLiteral("甲镇");
        m_request.school = QStringLiteral("一校");
        m_request.columnNames = QStringList({"id", "乡镇", "学校", "姓名", "年龄"});
    }

    void AddRow(const QString& name, const QString& age)
    {
        m_request.rows.push_back({m_request.town, m_request.school, name, age});
    }

    // The school's names, and every other unit's, in id order.
    static QString Names(const QString& where)
    {
        return AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(姓名 ORDER BY id SEPARATOR ',') FROM 表_学生 WHERE ") + where);
    }
    static QString Ours() { return Names(QStringLiteral("乡镇='甲镇' AND 学校='一校'")); }
    static QString Others() { return Names(QStringLiteral("NOT (乡镇='甲镇' AND 学校='一校')")); }

    // Starts afresh with the rows (name, age) to report.
    void Fresh(const QList<QStringList>& rows)
    {
        SetUp();
        m_prompts.Clear();
        m_log.ClearReportLog();
        for (const QStringList& row : rows)
            AddRow(row.at(0), row.at(1));
    }

    // Uploads on a session of its own; `killAt` cuts that session's connection at the step,
    // the first `kills` times it is reached.
    UploadResult Upload(qsizetype limit = 0, std::optional<UploadStep> killAt = std::nullopt, int kills = 1)
    {
        db::Session session(testsupport::TestDatabase());
        EXPECT_TRUE(session.Open());
        UploadOptions options;
        options.maxStatementBytes = limit;
        options.observer = [&](UploadStep step) {
            if (killAt != step || kills-- <= 0)
                return;
            db::Result r = session.Query(QStringLiteral("SELECT CONNECTION_ID()"));
            if (r.Next())
                AdminExec(QStringLiteral("KILL %1").arg(r.Value(0)));
        };
        return UploadReport(session, m_request, m_log, options);
    }

    ReportRequest m_request;
    platform::ScriptedPrompter m_prompts;
    ReportLogLines m_log;
};

}  // namespace

TEST_F(ReportUpload, StatementsKeepTheirFormatAndSplitUnderTheLimit)
{
    db::Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    AddRow(QStringLiteral("张三"), QStringLiteral("7"));
    AddRow(QStringLiteral("O\\'B"), QStringLiteral("8"));  // escaped, not pasted raw
    EXPECT_EQ(platform::DecodeGbk(DeleteReportStatement(session, m_request).Bytes()),
              QStringLiteral(" delete from `表_学生` where  学校='一校' and 乡镇='甲镇'"));

    InsertPlan plan = BuildInsertStatements(session, m_request, 1 << 20);
    ASSERT_EQ(plan.statements.size(), 1u);
    EXPECT_EQ(platform::DecodeGbk(plan.statements[0].text.Bytes()),
              QStringLiteral("INSERT INTO `表_学生` (`乡镇`,`学校`,`姓名`,`年龄`) VALUES('甲镇','一校','张三','7'),"
                             "('甲镇','一校','O\\\\\\'B','8');"));

    // Under a small limit each statement stays below it and knows its first grid row; together
    // they carry the rows of the single statement, each once and in order.
    for (int i = 0; i < 7; ++i)
        AddRow(QStringLiteral("学生%1").arg(i), QString::number(i));
    const QByteArray head = platform::EncodeGbk(QStringLiteral("INSERT INTO `表_学生` (`乡镇`,`学校`,`姓名`,`年龄`) VALUES")).bytes;
    const QByteArray whole = BuildInsertStatements(session, m_request, 1 << 20).statements.at(0).text.Bytes();
    plan = BuildInsertStatements(session, m_request, 150);
    ASSERT_GT(plan.statements.size(), 2u);
    int next = 1;
    QByteArrayList values;
    for (const InsertStatement& s : plan.statements) {
        EXPECT_LE(s.text.Bytes().size(), 150);
        ASSERT_TRUE(s.text.Bytes().startsWith(head));
        ASSERT_TRUE(s.text.Bytes().endsWith(");"));
        values << s.text.Bytes().sliced(head.size()).chopped(1);
        EXPECT_EQ(s.firstRow, next);
        next += s.rowCount;
    }
    EXPECT_EQ(next, 10);
    EXPECT_EQ(head + values.join(',') + ';', whole);
}

TEST_F(ReportUpload, ReplacesExactlyTheSchoolsRowsInOneOrSeveralStatements)
{
    for (const qsizetype limit : {qsizetype(0), qsizetype(120)}) {
        Fresh({{"张三", "7"}, {"李四", "8"}, {"王五", "9"}});
        const UploadResult result = Upload(limit);
        EXPECT_EQ(result.outcome, UploadOutcome::Reported);
        EXPECT_EQ(result.inserted, 3u);
        EXPECT_EQ(m_log.Lines(), QStringList({"->   程序已将上次上报数据删除.", "->   此次成功上报:3条数据,请核对."}));
        EXPECT_EQ(Ours(), QStringLiteral("张三,李四,王五"));
        EXPECT_EQ(Others(), QStringLiteral("别校,同名校"));
        EXPECT_EQ(m_prompts.Count(), 0);
    }
}

TEST_F(ReportUpload, RefusedInsertRollsBackWithTheGridRowOfTheError)
{
    // Row 3 holds no number for the int column; split in statements of one row, it is still row 3.
    for (const qsizetype limit : {qsizetype(0), qsizetype(90)}) {
        Fresh({{"张三", "7"}, {"李四", "8"}, {"王五", "九"}});
        m_log.AppendReportLine(QStringLiteral("程序开始上报表格数据..."));  // emptied by the failure
        const UploadResult result = Upload(limit);
        EXPECT_EQ(result.outcome, UploadOutcome::InsertFailed);
        const QStringList lines = m_log.Lines();
        ASSERT_EQ(lines.size(), 4) << m_log.Text().toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("->   程序上报数据失败,失败原因:"));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("->   列名 "))) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(QStringLiteral("年龄"))) << lines[1].toStdString();
        EXPECT_EQ(lines[2], QStringLiteral("->   第3行有空白特殊符号."));
        EXPECT_EQ(lines[3], QStringLiteral("->   因提交失败,数据已回滚."));
        EXPECT_EQ(Ours(), QStringLiteral("旧甲,旧乙"));
        EXPECT_EQ(m_prompts.Count(), 0);
    }
}

TEST_F(ReportUpload, InsertErrorWithoutAColumnIsShownAsTheServerSaysIt)
{
    AdminExec(QStringLiteral("ALTER TABLE 表_学生 ADD UNIQUE KEY 姓名 (姓名(20))"));
    AddRow(QStringLiteral("同名"), QStringLiteral("1"));
    AddRow(QStringLiteral("同名"), QStringLiteral("2"));
    EXPECT_EQ(Upload().outcome, UploadOutcome::InsertFailed);
    ASSERT_EQ(m_prompts.Count(), 1);
    EXPECT_EQ(m_prompts.Texts().at(0), QStringLiteral("Duplicate entry '同名' for key '姓名'"));
    EXPECT_EQ(m_log.Lines(), QStringList({"->   因提交失败,数据已回滚."}));
    EXPECT_EQ(Ours(), QStringLiteral("旧甲,旧乙"));
}

TEST_F(ReportUpload, LostConnectionIsRolledBackAndReportedAgainOnAFreshConnection)
{
    // Killed once, between delete and insert or before the commit: the unit runs again from
    // the request on a new connection, and the log says so. Killed while its COMMIT is due,
    // the school's stamp read back says the commit did not land: a rollback, truthfully.
    struct Case {
        UploadStep step;
        QString says;
    } cases[] = {{UploadStep::Deleted, QStringLiteral("已回滚")}, {UploadStep::Inserted, QStringLiteral("已回滚")}};
    for (const Case& c : cases) {
        Fresh({{"张三", "7"}});
        const UploadResult result = Upload(0, c.step, 1);
        EXPECT_EQ(result.outcome, UploadOutcome::Reported);
        EXPECT_EQ(m_prompts.Count(), 0);
        const QStringList lines = m_log.Lines();
        ASSERT_GE(lines.size(), 3) << m_log.Text().toStdString();
        const qsizetype retry = lines.indexOf(QRegularExpression(
            QStringLiteral("^->   数据库连接中断\\(.+\\),%1,已重新连接到127\\.0\\.0\\.1:[0-9]+,第1次重新上报\\.$").arg(c.says)));
        EXPECT_GE(retry, 0) << m_log.Text().toStdString();
        EXPECT_EQ(lines.mid(retry + 1), QStringList({"->   程序已将上次上报数据删除.", "->   此次成功上报:1条数据,请核对."}));
        EXPECT_EQ(Ours(), QStringLiteral("张三"));
        EXPECT_EQ(Others(), QStringLiteral("别校,同名校"));
    }

    // Killed on every run after the delete: after the last run the previous rows
    // stay, and the log gives the server's reason.
    Fresh({{"张三", "7"}});
    EXPECT_EQ(Upload(0, UploadStep::Deleted, 100).outcome, UploadOutcome::InsertFailed);
    EXPECT_EQ(m_prompts.Count(), 0);
    QStringList lines = m_log.Lines();
    EXPECT_EQ(lines.filter(QStringLiteral("重新上报.")).size(), 5) << m_log.Text().toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("->   因提交失败,数据已回滚.")));
    EXPECT_GT(lines.last().size(), QStringLiteral("->   因提交失败,数据已回滚.").size());
    EXPECT_EQ(Ours(), QStringLiteral("旧甲,旧乙"));

    // Killed on every run at its COMMIT: each time the stamp says nothing landed, and after the
    // last run the log says the report was rolled back, with the server's reason.
    Fresh({{"张三", "7"}});
    EXPECT_EQ(Upload(0, UploadStep::Inserted, 100).outcome, UploadOutcome::CommitFailed);
    lines = m_log.Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("->   因提交失败,数据已回滚.("))) << m_log.Text().toStdString();
    EXPECT_EQ(Ours(), QStringLiteral("旧甲,旧乙"));
    EXPECT_EQ(Others(), QStringLiteral("别校,同名校"));
}

TEST_F(ReportUpload, NoColumnsIsAnErrorAndTheOldRowsStay)
{
    db::Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    AddRow(QStringLiteral("张三"), QStringLiteral("7"));
    m_request.columnNames = QStringList({"id"});
    const InsertPlan plan = BuildInsertStatements(session, m_request, 1 << 20);
    EXPECT_TRUE(plan.statements.empty());
    EXPECT_EQ(plan.error, QStringLiteral("没有读到表的列名,无法上报,请重新选择表."));
    m_request.columnNames.clear();
    EXPECT_EQ(UploadReport(session, m_request, m_log).outcome, UploadOutcome::InsertFailed);
    EXPECT_EQ(m_prompts.Texts(), QStringList({plan.error}));
    EXPECT_EQ(Ours(), QStringLiteral("旧甲,旧乙"));
}

TEST_F(ReportUpload, DeleteFailureAndTheDeleteOnlyPath)
{
    db::Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    AddRow(QStringLiteral("张三"), QStringLiteral("7"));
    ReportRequest gone = m_request;
    gone.table = QStringLiteral("表_已删除");
    EXPECT_EQ(UploadReport(session, gone, m_log).outcome, UploadOutcome::DeleteFailed);
    // The server's history refuses a table that is no data table before the delete is tried.
    EXPECT_EQ(m_log.Lines(), QStringList({"->   上次上报数据删除失败.(不是数据表)", "->   因提交失败,数据已回滚."}));

    m_log.ClearReportLog();
    EXPECT_FALSE(DeleteReportedRows(session, gone, m_log));
    EXPECT_TRUE(DeleteReportedRows(session, m_request, m_log));
    EXPECT_EQ(m_log.Lines(), QStringList({"->   上次上报数据删除失败.(不是数据表)", "->   程序已将上次上报数据删除."}));
    EXPECT_EQ(Ours(), QString());
    EXPECT_EQ(Others(), QStringLiteral("别校,同名校"));
}

TEST(ReportUploadText, InsertErrorNamesColumnAndGridRow)
{
    EXPECT_EQ(InsertErrorMessage(QStringLiteral("Data too long for column '姓名' at row 3"), 1),
              QStringLiteral("程序上报数据失败,失败原因:\r\n->   列名 '姓名' \r\n->   第3行有空白特殊符号."));
    EXPECT_EQ(InsertErrorMessage(QStringLiteral("Data too long for column '姓名' at row 3"), 101),
              QStringLiteral("程序上报数据失败,失败原因:\r\n->   列名 '姓名' \r\n->   第103行有空白特殊符号."));
    EXPECT_EQ(InsertErrorMessage(QStringLiteral("Duplicate entry 'x' for key 'k'"), 1), QString());
}
