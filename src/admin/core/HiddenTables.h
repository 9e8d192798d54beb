#pragma once

#include <QString>

#include "admin/core/TableAdmin.h"

namespace db {
class Session;
}

namespace admin {

// The hidden names, from `tablebak`, in the order the server returns them.
NameList ReadHiddenList(db::Session& session);

// Moves `table` from the listed names to the hidden ones in one transaction; the data table
// and its type table stay as they are.
AdminResult HideTable(db::Session& session, const QString& table);

// Moves `table` back from the hidden names to the listed ones in one transaction. A failure
// rolls back and says that the previous state was restored.
AdminResult RestoreTable(db::Session& session, const QString& table);

}  // namespace admin
