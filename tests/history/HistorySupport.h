#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

namespace historytest {

inline void PrintToStream(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Brings the test database up to the history's migration (the way the mysql client runs it:
// its DELIMITER lines are the client's, not the server's).
void ApplyHistoryMigration();

// Drops every data table, type table and bin table and empties the lists and the history.
void ClearAll();

// A data table 表_名单 (姓名, 身份证号, 金额) made by the county's routine, with its triggers.
void CreateNameList();

// Reports `rows` (姓名, 身份证号, 金额) for the school as the report does; true when committed.
bool Report(const QString& town, const QString& school, const QList<QStringList>& rows);

// The school's rows as "姓名/身份证号/金额" in id order, joined by ",".
QString RowsOf(const QString& town, const QString& school);

// Runs `sql` with the plain mariadb client as `user`/`password` on the test database; the
// client's exit status, its output (and errors) in `output`.
int RunClient(const QString& user, const QString& password, const QString& sql, QString* output);

}  // namespace historytest
