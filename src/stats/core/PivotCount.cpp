/*
 * Builds the situation statistics: it counts equal texts in the order they first appear, pads the
 * result with zero rows for units read from the account tables, and formats the two labels below
 * it. ZeroRowListFor picks the list, LoadZeroRowNames reads it, and AppendZeroRows adds only the
 * names that have no row yet, so CountDistinctValues has to run first.
 */
#include "stats/core/PivotCount.h"

#include <QHash>
#include <QSet>

#include "db/Session.h"
#include "db/SqlText.h"

namespace stats {

std::vector<PivotRow> CountDistinctValues(const QStringList& values)
{
    std::vector<PivotRow> rows;
    // Maps each text to its position in rows, so a repeat costs one hash lookup: {"a","b","a"}
    // ends as (a,2), (b,1).
    QHash<QString, size_t> index;
    for (const QString& value : values) {
        const auto it = index.constFind(value);
        if (it != index.cend()) {
            ++rows[it.value()].count;
        } else {
            // The index is taken before push_back, so it is the position of the row about to be
            // added.
            index.insert(value, rows.size());
            rows.push_back({value, 1});
        }
    }
    return rows;
}

void AppendZeroRows(std::vector<PivotRow>& rows, const QStringList& names)
{
    // Seeded with the existing names and extended as names are appended, so a name listed twice in
    // names gives only one zero row.
    QSet<QString> present;
    present.reserve(qsizetype(rows.size()) + names.size());
    for (const PivotRow& row : rows)
        present.insert(row.name);
    for (const QString& name : names) {
        if (present.contains(name))
            continue;
        present.insert(name);
        rows.push_back({name, 0});
    }
}

ZeroRowList ZeroRowListFor(int column, int role)
{
    if (column == 1 && role == 0)
        return ZeroRowList::Townships;
    if (column == 2 && role == 0)
        return ZeroRowList::Schools;
    if (column == 2 && role == 1)
        return ZeroRowList::SchoolsOfTown;
    return ZeroRowList::None;
}

// Ok stays false, with no names, both for None and for a refused statement; only a statement that
// ran sets it.
ZeroRowNames LoadZeroRowNames(db::Session& session, ZeroRowList list, const QString& town)
{
    ZeroRowNames out;
    db::Result result;
    switch (list) {
    case ZeroRowList::None:
        return out;
    case ZeroRowList::Townships:
        result = session.Query(QStringLiteral("select account from tows_account"));
        break;
    case ZeroRowList::Schools:
        result = session.Query(QStringLiteral("select account from school_account"));
        break;
    case ZeroRowList::SchoolsOfTown:
        // The town goes in through db::Format as a value argument instead of being pasted into the
        // statement text.
        result = session.Query(db::Format(session, QStringLiteral("select account from school_account where townsname='%s';"),
                                          {db::SqlArg::Value(town)}));
        break;
    }
    if (!result.IsValid())
        return out;
    while (result.Next())
        out.names << result.Value(0);
    out.ok = true;
    return out;
}

QString TotalRowsLabel(const std::vector<PivotRow>& rows)
{
    return QStringLiteral("数据总行数:%1").arg(rows.size());
}

QString CountSumLabel(const std::vector<PivotRow>& rows)
{
    if (rows.empty())
        return {};
    // Summed in 64 bits, so a total of many int counts cannot overflow.
    qint64 sum = 0;
    for (const PivotRow& row : rows)
        sum += row.count;
    return QStringLiteral("计数求合:%1").arg(sum);
}

}  // namespace stats
