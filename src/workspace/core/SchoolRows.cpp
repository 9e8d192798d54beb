/*
 * Reads account names, a data table's field names and one school's reported rows over the caller's
 * open session, building each statement with db::Format, where a table goes in as an identifier
 * and names go in as values. Each reader returns a struct with an ok flag or a status. On a
 * refused statement it shows a message and returns that struct unset.
 */
#include "workspace/core/SchoolRows.h"

#include "db/Session.h"
#include "db/SqlText.h"
#include "platform/Prompter.h"

namespace workspace {

namespace {

using platform::Say;

// Shared by both account lists. It reads field 0 of each row, and `ok` stays false when the
// statement is refused, so callers can tell a failure from an empty list.
UnitNames ReadFirstColumn(db::Session& session, const db::SqlText& statement)
{
    UnitNames out;
    db::Result r = session.Query(statement);
    if (!r.IsValid()) {
        Say(session.ErrorText());
        return out;
    }
    while (r.Next())
        out.names << r.Value(0);
    out.ok = true;
    return out;
}

}  // namespace

UnitNames LoadTownshipList(db::Session& session)
{
    return ReadFirstColumn(session, db::Format(session, QStringLiteral(" SELECT account FROM tows_account"), {}));
}

UnitNames LoadSchoolList(db::Session& session, const QString& town)
{
    return ReadFirstColumn(session, db::Format(session, QStringLiteral("SELECT account FROM school_account where townsname='%s'"),
                                               {db::SqlArg::Value(town)}));
}

TableHeader LoadTableHeader(db::Session& session, const QString& table)
{
    TableHeader out;
    db::Result r = session.Query(
        db::Format(session, QStringLiteral("select * from %s  limit 1;"), {db::SqlArg::Ident(table)}));
    if (!r.IsValid()) {
        Say(QStringLiteral("此表已删除."));
        return out;
    }
    out.fieldNames = r.FieldNames();
    out.ok = true;
    return out;
}

SchoolRowSet LoadSchoolRows(db::Session& session, const QString& table, const QString& town, const QString& school)
{
    SchoolRowSet out;
    // The township is checked before the table, so with neither chosen only "请选择乡镇." is shown and
    // the status is NoTown.
    if (town.isEmpty()) {
        Say(QStringLiteral("请选择乡镇."));
        out.status = SchoolRowSet::NoTown;
        return out;
    }
    if (table.isEmpty()) {
        Say(QStringLiteral("请选择表."));
        out.status = SchoolRowSet::NoTable;
        return out;
    }
    using db::SqlArg;
    db::Result r = session.Query(db::Format(session, QStringLiteral("SELECT * FROM %s where 乡镇='%s' and 学校='%s'"),
                                            {SqlArg::Ident(table), SqlArg::Value(town), SqlArg::Value(school)}));
    // A refused statement leaves the status at its default, Failed.
    if (!r.IsValid()) {
        Say(session.ErrorText());
        return out;
    }
    out.fieldCount = r.FieldCount();
    out.rows.reserve(static_cast<size_t>(r.RowCount()));
    while (r.Next())
        out.rows.push_back(r.Row());
    out.status = SchoolRowSet::Loaded;
    return out;
}

}  // namespace workspace
