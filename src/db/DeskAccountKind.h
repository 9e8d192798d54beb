#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace db {

// The three server accounts a county gives its desks, from the fewest rights to the most.
enum class DeskAccountKind { None, Reporting, Township, County };

// Reads an account's privileges on the program's database (upper-case names as the server
// lists them: "SELECT", "CREATE", …) as the kind of desk it can serve. This is the one place
// that decides it; `--check-server` and anything else that asks goes through here.
DeskAccountKind ClassifyDeskAccount(const QSet<QString>& privileges);

// The privileges a kind needs that `privileges` lacks, in a fixed order.
QStringList MissingPrivileges(DeskAccountKind kind, const QSet<QString>& privileges);

// "学校上报", "乡镇管理", "县级管理" (empty for None).
QString DeskAccountKindName(DeskAccountKind kind);

}  // namespace db
