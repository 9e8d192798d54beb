#include "HistorySupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "admin/core/TableAdmin.h"
#include "db/Session.h"
#include "support/TestDatabase.h"
#include "workspace/core/ReportLogLines.h"
#include "workspace/core/ReportUpload.h"

using testsupport::AdminExec;
using testsupport::AdminScalar;

namespace historytest {

void ApplyHistoryMigration()
{
    QFile file(QStringLiteral(TARNWELL_SOURCE_DIR "/sql/migrations/030-history.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    // What the client does with DELIMITER: the routines end at "//" instead of ";".
    text.remove(QRegularExpression(QStringLiteral("^DELIMITER.*$"), QRegularExpression::MultilineOption));
    text.replace(QRegularExpression(QStringLiteral("\\s//\\s*$"), QRegularExpression::MultilineOption),
                 QStringLiteral(";\n"));
    AdminExec(text);
}

void ClearAll()
{
    testsupport::TestDatabase();
    db::Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    db::Result r = session.Query(QStringLiteral(
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
        "(TABLE_NAME LIKE '表\\_%' OR TABLE_NAME LIKE 'bin\\_%')"));
    QStringList drops;
    while (r.Next())
        drops << QStringLiteral("DROP TABLE `%1`;").arg(r.Value(0));
    AdminExec(drops.join(QString()) +
              QStringLiteral("DELETE FROM tablename; DELETE FROM tablebak; DELETE FROM history_entry;"
                             "DELETE FROM history_rows; DELETE FROM history_loose; DELETE FROM history_permit;"
                             "DELETE FROM table_bin; REPLACE INTO history_setting VALUES ('bin_days','30')"));
}

void CreateNameList()
{
    db::Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    const admin::AdminResult made = admin::CreateTable(
        session, {QStringLiteral("表_名单"), {QStringLiteral("姓名"), QStringLiteral("身份证号"), QStringLiteral("金额")},
                  {QStringLiteral("非空"), QStringLiteral("身份证"), QStringLiteral("数值")}});
    ASSERT_TRUE(made.ok) << made.messages.join(QStringLiteral("\n")).toStdString();
}

bool Report(const QString& town, const QString& school, const QList<QStringList>& rows)
{
    db::Session session(testsupport::TestDatabase());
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
    return workspace::UploadReport(session, request, log).outcome == workspace::UploadOutcome::Reported;
}

QString RowsOf(const QString& town, const QString& school)
{
    return AdminScalar(QStringLiteral("SELECT IFNULL(GROUP_CONCAT(CONCAT_WS('/',姓名,身份证号,金额) ORDER BY id SEPARATOR ','),'')"
                                      " FROM 表_名单 WHERE 乡镇='%1' AND 学校='%2'")
                           .arg(town, school));
}

int RunClient(const QString& user, const QString& password, const QString& sql, QString* output)
{
    const db::ConnectionSettings& s = testsupport::TestDatabase();
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=tcp"), QStringLiteral("-h") + s.host,
                  QStringLiteral("-P%1").arg(s.port), QStringLiteral("-u") + user, QStringLiteral("-p") + password,
                  QStringLiteral("--default-character-set=utf8mb4"), s.database, QStringLiteral("-e"), sql});
    if (!client.waitForFinished(30000))
        return -1;
    if (output)
        *output = QString::fromUtf8(client.readAll());
    return client.exitCode();
}

}  // namespace historytest
