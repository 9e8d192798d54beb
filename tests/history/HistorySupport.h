#pragma once

#include <QString>
#include <QStringList>

namespace historytest {

// Once per program: the units 甲镇 (一校) and 乙镇 (二校) with their server accounts, then the
// history's migration, run by the mariadb client as a county's IT person runs it.
void PrepareDatabase();

// Drops every data table, type table and bin table and empties the lists and the history.
void ClearAll();

// A data table 表_名单 (姓名, 身份证号, 金额) made by the county's routine with the process-wide
// settings, with its triggers and the units' views.
void CreateNameList();

// Reports `rows` (姓名, 身份证号, 金额) for the school as the report does, with the process-wide
// settings (a unit's account after UseUnit); true when committed.
bool Report(const QString& town, const QString& school, const QList<QStringList>& rows);

// The school's rows as "姓名/身份证号/金额" in id order, joined by ",".
QString RowsOf(const QString& town, const QString& school);

// Runs `sql` with the plain mariadb client as `user`/`password` on `database` (the test
// database when empty); the client's exit status, its output (and errors) in `output`.
int RunAs(const QString& user, const QString& password, const QString& sql, QString* output,
          const QString& database = QString());

}  // namespace historytest
