/*
 * Reads every school account into township and name pairs, taking the first two fields of each
 * row; a refused statement gives ok false with the session's error text.
 */
#include "stats/core/SchoolAccounts.h"

#include "db/Session.h"

namespace stats {

SchoolAccounts LoadSchoolAccounts(db::Session& session)
{
    SchoolAccounts out;
    db::Result result = session.Query(QStringLiteral("SELECT * FROM school_account order by townsname,account asc"));
    if (!result.IsValid()) {
        out.error = session.ErrorText();
        return out;
    }
    out.schools.reserve(size_t(result.RowCount()));
    while (result.Next())
        out.schools.push_back({result.Value(0), result.Value(1)});
    out.ok = true;
    return out;
}

}  // namespace stats
