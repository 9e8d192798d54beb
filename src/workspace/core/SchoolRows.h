#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "db/ConnectionSettings.h"
#include "platform/TaskRunner.h"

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

// What a table choice reads after the header, by the user's role.
enum class TableLoadExtra { None, Townships, Schools, SchoolRows };

struct TableLoadRequest {
    QString table;
    QString town;
    QString school;
    TableLoadExtra extra = TableLoadExtra::None;
};

// A table choice as read on its task, for the UI thread to apply.
struct TableLoad {
    bool opened = false;  // a session was opened
    TableHeader header;
    UnitNames units;    // the townships or the schools, when asked for
    SchoolRowSet rows;  // the school's rows, when asked for
};

// Reads the header and then, as `request.extra` says, a unit list or the school's rows, on a
// session of its own. Stops after the header when `cancel` is set. Messages go through the
// prompter as the routines above say.
TableLoad FetchTableLoad(const db::ConnectionSettings& settings, const TableLoadRequest& request,
                         const platform::CancelToken& cancel);

}  // namespace workspace
