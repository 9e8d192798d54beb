#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace db {
class Session;
}

namespace history {

// One recorded change of one school's rows. `rowsAfter` is what the school held once the change
// was made: the rows the next change of the school replaced, or, for its last, what it holds now.
struct Entry {
    qint64 id = 0;
    QString table;
    QString town;
    QString school;
    QString kind;     // report | delete | empty | restore
    QString account;  // the server account and the address it came from, as the server saw it
    QString host;     // the desk's machine
    QString at;       // "yyyy-MM-dd hh:mm:ss"
    QString stamp;
    int rowsBefore = 0;
    int rowsAfter = 0;
    qint64 nextId = 0;  // the school's next entry, 0 for its last
};

struct EntryList {
    bool ok = false;
    QString error;
    std::vector<Entry> entries;  // oldest first
};

// The changes of `table` for one school, a township's schools (`school` empty) or every school
// (both empty), oldest first.
EntryList ReadEntries(db::Session& session, const QString& table, const QString& town, const QString& school);

// The user's word for a change's kind.
QString KindText(const QString& kind);

// A school's rows at one point: the names of the columns and the rows' values in that order.
struct Version {
    bool ok = false;
    QString error;
    QStringList columns;
    std::vector<QStringList> rows;
};

// The rows the entry replaced.
Version ReadRowsBefore(db::Session& session, qint64 entryId);
// The school's rows now, in the columns `columns` (those of the table when empty).
Version ReadCurrentRows(db::Session& session, const QString& table, const QString& town, const QString& school,
                        const QStringList& columns = {});
// The rows the school held once `entry` was made.
Version ReadRowsAfter(db::Session& session, const Entry& entry);

// What changed from one version to the next, row by row.
enum class RowMark { Same, Added, Removed, Changed };
struct DiffRow {
    RowMark mark = RowMark::Same;
    QStringList cells;      // the row as it is after (before, for a removed row)
    QStringList oldCells;   // a changed row as it was
    std::vector<bool> changed;  // per column: this cell differs
};
struct Diff {
    QStringList columns;
    std::vector<DiffRow> rows;  // the rows after in their order, then the removed ones
    int added = 0;
    int removed = 0;
    int changedCount = 0;
};

// Rows equal in every column are the same row; of the others, a row before and a row after
// with the same key (the first column named like an ID number, else the first column after
// 乡镇 and 学校) are one row changed; the rest are removed or added. Columns are matched by
// name (a column only one side has reads as empty on the other).
Diff DiffVersions(const Version& before, const Version& after);

// The user's word for a row's mark.
QString MarkText(RowMark mark);

}  // namespace history
