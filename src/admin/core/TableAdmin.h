#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "admin/core/TableDefinition.h"

namespace db {
class Session;
}

namespace admin {

// What an administrative step ended in: `messages` are shown in order (server texts and the
// program's own), `ok` says whether the change was made.
struct AdminResult {
    bool ok = false;
    QStringList messages;
};

// The names of `tablename` (or of `tablebak`), in the order the server returns them.
struct NameList {
    bool ok = false;
    QString error;
    QStringList names;
};
// The first column of every row `sql` returns.
NameList ReadNameList(db::Session& session, const QString& sql);
NameList ReadTableList(db::Session& session);

// The two lists a data table's name stands in: `tablename` (shown) and `tablebak` (hidden).
enum class NameListKind { Listed, Hidden };

// Rows of the list that hold exactly `table`, letter case included (the server itself compares
// the names without case); -1 when the server does not answer.
int CountName(db::Session& session, NameListKind list, const QString& table);

// The message for a name that is no longer where the administrator saw it.
QString NotInListText(const QString& table);
// The message for a step whose answer was lost with the connection and whose outcome could not
// be read back; `done` says what the step was to do ("隐藏", "创建" …).
QString UnknownOutcomeText(const QString& table, const QString& done);

// Points between the statements of a creation, for whoever watches it (tests cut the
// connection there).
enum class CreateStep { DataTableCreated, TypeTableCreated, TypesInserted, Listed };
using CreateObserver = std::function<void(CreateStep, db::Session&)>;

// Creates the data table, its type table with its one row and the listing in one transaction
// on `session` (open). A name already listed or hidden in any letter case is refused before
// anything is made. CREATE TABLE commits at once, so when a later step fails the tables this
// attempt created are dropped again and the database ends as it was.
AdminResult CreateTable(db::Session& session, const TableDefinition& def, const CreateObserver& observer = {});

// A stored table's headers and types, read from its type table.
struct TableTypes {
    bool ok = false;
    QString error;
    QStringList headers;
    QStringList types;
};
TableTypes ReadTableTypes(db::Session& session, const QString& table);

// Stores `types` for `headers` in the type table of `table`: one multi-statement query, run as
// one transaction so that a failing column leaves every type as it was.
AdminResult RetypeTable(db::Session& session, const QString& table, const QStringList& headers,
                        const QStringList& types);

// Drops the data table and its type table and removes the listing.
AdminResult DropTable(db::Session& session, const QString& table);

// Removes every row of the data table; its types and its listing stay.
AdminResult EmptyTable(db::Session& session, const QString& table);

}  // namespace admin
