/*
 * Reads the table catalog on a session of its own. LoadCatalog collects every name from tablename,
 * then reads each data table's type table and keeps its rows as that table's column types. A data
 * table is listed only when its type table could be read. LoadTableList reads the names alone and
 * lists all of them.
 */
#include "app/CatalogLoad.h"

#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"

namespace app {

namespace {

bool ReadNames(db::Session& session, const QString& statement, Catalog& out)
{
    // The server is pinged before each query, here and once per table in the loop.
    session.Ping();
    db::Result r = session.Query(statement);
    if (!r.IsValid()) {
        out.error = session.ErrorText();
        return false;
    }
    while (r.Next())
        out.tableNames << r.Value(0);
    return true;
}

}  // namespace

Catalog LoadCatalog(const db::ConnectionSettings& settings)
{
    Catalog out;
    db::Session session(settings);
    // When no session opens, the result comes back with ok false and an empty error.
    if (!session.Open())
        return out;
    if (!ReadNames(session, QStringLiteral("SELECT name FROM  tablename"), out))
        return out;
    for (const QString& table : out.tableNames) {
        session.Ping();
        const QString typeTable = db::TypeTableName(table);
        db::Result r = session.Query(
            db::Format(session, QStringLiteral("SELECT * FROM  %s"), {db::SqlArg::Ident(typeTable)}));
        if (!r.IsValid())
            continue;
        QStringList values;
        while (r.Next())
            values << r.Row();
        // If two data tables map to the same type-table name, the values read first are kept.
        if (!out.columnTypes.contains(typeTable))
            out.columnTypes.insert(typeTable, values);
        out.listed << table;
    }
    out.ok = true;
    return out;
}

Catalog LoadTableList(const db::ConnectionSettings& settings)
{
    Catalog out;
    db::Session session(settings);
    if (!session.Open())
        return out;
    if (!ReadNames(session, QStringLiteral(" SELECT name FROM tablename"), out))
        return out;
    out.listed = out.tableNames;
    out.ok = true;
    return out;
}

}  // namespace app
