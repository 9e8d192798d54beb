#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "db/ConnectionSettings.h"

namespace app {

// The data tables and their column types, as read once after the login.
struct Catalog {
    bool ok = false;
    QStringList tableNames;                 // every name in `tablename`, in the server's order
    QStringList listed;                     // those whose type table could be read
    QMap<QString, QStringList> columnTypes; // type-table name -> every value of its rows
    QString error;                          // the server's text when `tablename` could not be read
};

// Reads `tablename` and every type table on a session of its own. Fails when no session can be
// opened or `tablename` cannot be read; a type table that cannot be read only leaves its data
// table out of `listed`.
Catalog LoadCatalog(const db::ConnectionSettings& settings);

// Reads the table list alone (for reloading the list after tables changed).
Catalog LoadTableList(const db::ConnectionSettings& settings);

}  // namespace app
