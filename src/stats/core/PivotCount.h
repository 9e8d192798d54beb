#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace db {
class Session;
}

namespace stats {

// One row of the situation statistics: a distinct value and how many rows hold it.
struct PivotRow {
    QString name;
    int count = 0;
};

// The distinct texts of `values` in the order of their first occurrence, each with the number
// of entries equal to it (the empty text included). One pass with a hash.
std::vector<PivotRow> CountDistinctValues(const QStringList& values);

// Appends a row with the count 0 for every name that no row holds yet, in the names' order.
void AppendZeroRows(std::vector<PivotRow>& rows, const QStringList& names);

// Which units an administrator also sees with the count 0 when pivoting a main-grid column.
enum class ZeroRowList { None, Townships, Schools, SchoolsOfTown };

// By the pivoted column (1 township, 2 school) and the user's role (0 county, 1 township).
ZeroRowList ZeroRowListFor(int column, int role);

struct ZeroRowNames {
    bool ok = false;
    QStringList names;
};

// Reads the names of `list` (the first field of each row, in order); `town` for SchoolsOfTown.
// A refused statement gives ok false and shows nothing.
ZeroRowNames LoadZeroRowNames(db::Session& session, ZeroRowList list, const QString& town);

// The two labels of the result: "数据总行数:%d" with the number of result rows, and
// "计数求合:%d" with the sum of the counts, empty when there is no row.
QString TotalRowsLabel(const std::vector<PivotRow>& rows);
QString CountSumLabel(const std::vector<PivotRow>& rows);

}  // namespace stats
