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

// Points between the statements of a creation, for whoever watches it (tests cut the
// connection there).
enum class CreateStep { DataTableCreated, TypeTableCreated, TypesInserted, Listed };
using CreateObserver = std::function<void(CreateStep, db::Session&)>;

// Creates the data table, its type table with its one row and the listing in one transaction
// on `session` (open). CREATE TABLE commits at once, so when a later step fails the tables this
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
