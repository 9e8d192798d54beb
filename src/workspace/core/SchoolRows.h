#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace db {
class Session;
}

namespace workspace {

// Names read from an account table, in the server's order.
struct UnitNames {
    bool ok = false;
    QStringList names;
};

// The townships. A refused statement shows the server's text.
UnitNames LoadTownshipList(db::Session& session);
// The schools of `town`. A refused statement shows the server's text.
UnitNames LoadSchoolList(db::Session& session, const QString& town);

// The field names of a data table, `id` first.
struct TableHeader {
    bool ok = false;
    QStringList fieldNames;
};

// Reads the field names; a table that cannot be read (dropped meanwhile) shows "此表已删除.".
TableHeader LoadTableHeader(db::Session& session, const QString& table);

struct SchoolRowSet {
    enum Status { Loaded, NoTown, NoTable, Failed };
    Status status = Failed;
    int fieldCount = 0;
    std::vector<QStringList> rows;  // every field of each row, `id` first; NULL reads as ""
};

// The rows `school` of `town` reported into `table`. An empty town or table means none was
// chosen and is said so; a refused statement shows the server's text.
SchoolRowSet LoadSchoolRows(db::Session& session, const QString& table, const QString& town, const QString& school);

}  // namespace workspace
