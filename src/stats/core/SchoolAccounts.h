#pragma once

#include <QString>
#include <vector>

#include "stats/core/CategoryCount.h"

namespace db {
class Session;
}

namespace stats {

struct SchoolAccounts {
    bool ok = false;
    QString error;  // the server's text when the statement was refused
    std::vector<UnitName> schools;
};

// Every school account, ordered by township and name: the rows of the seven-category table.
SchoolAccounts LoadSchoolAccounts(db::Session& session);

}  // namespace stats
