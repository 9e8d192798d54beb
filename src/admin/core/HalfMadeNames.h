#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "admin/core/TableAdmin.h"

namespace db {
class Session;
}

namespace admin {

// A table name left half made or half dropped: a creation or a drop that stopped between its
// steps (a cut connection, a desk that died), or tables and listings that do not match.
struct HalfMadeName {
    QString name;
    QString what;  // what is wrong, for the question to the administrator
};

struct HalfMadeList {
    bool ok = false;
    QString error;
    std::vector<HalfMadeName> names;
};

// Every half-made name of the database: names claimed by a creation or drop that has not
// finished, listed or hidden names without their two tables, and data or type tables without a
// listed or hidden name.
HalfMadeList FindHalfMadeNames(db::Session& session);

// Removes what is left of `name`: its data and type tables, its listing (shown or hidden) and
// its stamps, so that the name can be created again.
AdminResult ClearHalfMadeName(db::Session& session, const QString& name);

}  // namespace admin
