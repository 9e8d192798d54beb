/*
 * Reads a table's recorded changes and the row versions around them, and compares two versions.
 * ReadEntries lists the history_entry rows and links each school's entries in id order, so every
 * entry knows the next one and the rows it left behind. ReadRowsAfter then takes either the next
 * entry's saved rows or the table's current rows. ParseQuotedRows turns saved text back into rows.
 * DiffVersions pairs the rows of two versions, first by full equality and then by a key column,
 * using RowKey and Reorder to compare rows whose column orders differ.
 */
#include "history/core/HistoryRead.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <map>

#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"

namespace history {

namespace {

// Rows as the history keeps them: one a line, values as QUOTE() writes them (NULL, or between
// single quotes with \\, \', \0 and \Z escaped), separated by commas. False when the text does
// not read so.
bool ParseQuotedRows(const QString& text, std::vector<QStringList>& rows)
{
    // row gathers the current line's values and is pushed to rows at a newline or at the end of
    // text. Example: 'a\'b',NULL, a newline, then 'c' yields two rows, {a'b, null} and {c}.
    QStringList row;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Empty text leaves rows empty and returns true. A trailing newline ends the last row without
    // adding an empty one.
    while (i < n) {
        if (text.at(i) == u'\'') {
            QString value;
            ++i;
            bool closed = false;
            // A quoted value runs to the next unescaped quote, so commas and newlines inside it
            // stay part of the value.
            while (i < n) {
                const QChar c = text.at(i++);
                if (c == u'\'') {
                    closed = true;
                    break;
                }
                // After a backslash, 0 and Z stand for the NUL and 0x1a characters, and any other
                // character stands for itself, which covers the escaped backslash and quote.
                if (c == u'\\' && i < n) {
                    const QChar e = text.at(i++);
                    value += e == u'0' ? QChar(0) : e == u'Z' ? QChar(0x1a) : e;
                    continue;
                }
                value += c;
            }
            // Text that ends inside a quoted value is rejected.
            if (!closed)
                return false;
            row << value;
        } else if (text.mid(i, 4) == QStringLiteral("NULL")) {
            row << QString();
            i += 4;
        } else {
            return false;
        }
        // A value may be followed only by a comma, a newline or the end of text; anything else
        // rejects the whole text.
        if (i < n && text.at(i) == u',') {
            ++i;
        } else if (i == n || text.at(i) == u'\n') {
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// Picks the column that pairs changed rows: the first whose name contains 身份证, else the first that
// is neither the town nor the school column. It returns -1 when no column qualifies, and then
// every unequal row reads as added or removed.
int KeyColumn(const QStringList& columns)
{
    for (int c = 0; c < columns.size(); ++c)
        if (columns.at(c).contains(QStringLiteral("身份证")))
            return c;
    for (int c = 0; c < columns.size(); ++c)
        if (columns.at(c) != db::kTownColumn && columns.at(c) != db::kSchoolColumn)
            return c;
    return -1;
}

QString RowKey(const QStringList& row)
{
    // Joins the values with the 0x1f separator, so a whole row becomes one key for hashes and
    // maps.
    return row.join(QChar(0x1f));
}

// The row in the order of `columns`, from a row in the order of `from`.
QStringList Reorder(const QStringList& row, const QStringList& from, const QStringList& columns)
{
    QStringList out;
    out.reserve(columns.size());
    for (const QString& name : columns) {
        const qsizetype at = from.indexOf(name);
        out << (at >= 0 ? row.value(at) : QString());
    }
    return out;
}

}  // namespace

// Maps the kind codes stored in history_entry to the user's words; an unknown code is shown as
// stored.
QString KindText(const QString& kind)
{
    if (kind == QStringLiteral("report"))
        return QStringLiteral("上报");
    if (kind == QStringLiteral("delete"))
        return QStringLiteral("删除上报");
    if (kind == QStringLiteral("empty"))
        return QStringLiteral("清空表");
    if (kind == QStringLiteral("restore"))
        return QStringLiteral("恢复版本");
    return kind;
}

QString MarkText(RowMark mark)
{
    switch (mark) {
    case RowMark::Same:
        return QString();
    case RowMark::Added:
        return QStringLiteral("新增");
    case RowMark::Removed:
        return QStringLiteral("删除");
    case RowMark::Changed:
        return QStringLiteral("修改");
    }
    return QString();
}

EntryList ReadEntries(db::Session& session, const QString& table, const QString& town, const QString& school)
{
    EntryList list;
    // The date's format is fixed text: Format would take its "%d" for an argument.
    db::SqlText sql(session);
    sql.Fixed(QStringLiteral("SELECT id, town, school, kind, account, host, DATE_FORMAT(at, '%Y-%m-%d %H:%i:%s'),"
                             " IFNULL(stamp, ''), rows_before FROM history_entry"));
    sql.Append(db::Format(session, QStringLiteral(" WHERE tbl = '%s'"), {db::SqlArg::Value(table)}));
    if (!town.isEmpty())
        sql.Append(db::Format(session, QStringLiteral(" AND town = '%s'"), {db::SqlArg::Value(town)}));
    if (!school.isEmpty())
        sql.Append(db::Format(session, QStringLiteral(" AND school = '%s'"), {db::SqlArg::Value(school)}));
    sql.Fixed(QStringLiteral(" ORDER BY id"));
    // What every school holds now: the row count after each school's last change.
    db::SqlText counts = db::Format(session, QStringLiteral("SELECT %s, %s, COUNT(*) FROM %s"),
                                    {db::SqlArg::Ident(db::kTownColumn), db::SqlArg::Ident(db::kSchoolColumn),
                                     db::SqlArg::Ident(table)});
    if (!town.isEmpty())
        counts.Append(db::Format(session, QStringLiteral(" WHERE %s = '%s'"),
                                 {db::SqlArg::Ident(db::kTownColumn), db::SqlArg::Value(town)}));
    if (!school.isEmpty())
        counts.Append(db::Format(session, QStringLiteral(" AND %s = '%s'"),
                                 {db::SqlArg::Ident(db::kSchoolColumn), db::SqlArg::Value(school)}));
    counts.Fixed(QStringLiteral(" GROUP BY 1, 2"));
    // Both statements are built before either runs, so a build error returns before any query is
    // sent.
    if (!sql.Ok() || !counts.Ok()) {
        list.error = sql.Ok() ? counts.Error() : sql.Error();
        return list;
    }
    db::Result r = session.Query(sql);
    if (!r.IsValid()) {
        list.error = session.ErrorText();
        return list;
    }
    while (r.Next()) {
        Entry e;
        e.id = r.Value(0).toLongLong();
        e.table = table;
        e.town = r.Value(1);
        e.school = r.Value(2);
        e.kind = r.Value(3);
        e.account = r.Value(4);
        e.host = r.Value(5);
        e.at = r.Value(6);
        e.stamp = r.Value(7);
        e.rowsBefore = r.Value(8).toInt();
        list.entries.push_back(e);
    }
    QHash<QString, int> now;
    db::Result c = session.Query(counts);
    // A dropped table (its history under the bin's name) has nothing now.
    while (c.IsValid() && c.Next())
        now.insert(RowKey({c.Value(0), c.Value(1)}), c.Value(2).toInt());
    // Walking the entries in id order, each one closes its school's previous entry: that entry
    // gets this id as nextId and this entry's rowsBefore as its rowsAfter. Example: school A has
    // entries 5 (rowsBefore 10) and 8 (rowsBefore 12) and now holds 15 rows. Entry 5 gets nextId 8
    // and rowsAfter 12; entry 8 keeps nextId 0 and gets rowsAfter 15.
    QHash<QString, size_t> last;  // the latest entry seen of each school
    for (size_t i = 0; i < list.entries.size(); ++i) {
        Entry& e = list.entries[i];
        const QString unit = RowKey({e.town, e.school});
        const auto previous = last.constFind(unit);
        if (previous != last.constEnd()) {
            Entry& p = list.entries[*previous];
            p.nextId = e.id;
            p.rowsAfter = e.rowsBefore;
        }
        last.insert(unit, i);
    }
    // Only each school's last entry takes the current count. A school with no count row gets 0.
    for (auto it = last.constBegin(); it != last.constEnd(); ++it)
        list.entries[*it].rowsAfter = now.value(it.key());
    // ok is set only here, so every early return leaves it false with error filled.
    list.ok = true;
    return list;
}

Version ReadRowsBefore(db::Session& session, qint64 entryId)
{
    Version v;
    // Only the first history_rows row of the entry is read. Its cols are converted to utf8mb4 text
    // and read as a JSON array of column names; text that is not an array gives no columns.
    db::Result r = session.Query(
        QStringLiteral("SELECT CONVERT(cols USING utf8mb4), cells FROM history_rows WHERE entry = %1").arg(entryId));
    if (!r.IsValid()) {
        v.error = session.ErrorText();
        return v;
    }
    // An entry with no saved rows is an error, not an empty version.
    if (!r.Next()) {
        v.error = QStringLiteral("没有这次修改之前的数据.");
        return v;
    }
    for (const QJsonValue& name : QJsonDocument::fromJson(r.Value(0).toUtf8()).array())
        v.columns << name.toString();
    if (!ParseQuotedRows(r.Value(1), v.rows)) {
        v.error = QStringLiteral("这次修改之前的数据无法读取.");
        // On a parse failure, the rows already read are dropped, so the version is empty as well
        // as failed.
        v.rows.clear();
        return v;
    }
    v.ok = true;
    return v;
}

Version ReadCurrentRows(db::Session& session, const QString& table, const QString& town, const QString& school,
                        const QStringList& columns)
{
    Version v;
    const db::SqlText sql = db::Format(session, QStringLiteral("SELECT * FROM %s WHERE %s = '%s' AND %s = '%s' ORDER BY id"),
                                       {db::SqlArg::Ident(table), db::SqlArg::Ident(db::kTownColumn),
                                        db::SqlArg::Value(town), db::SqlArg::Ident(db::kSchoolColumn),
                                        db::SqlArg::Value(school)});
    if (!sql.Ok()) {
        v.error = sql.Error();
        return v;
    }
    db::Result r = session.Query(sql);
    if (!r.IsValid()) {
        v.error = session.ErrorText();
        return v;
    }
    // The id column is found by name and removed both from the names and from every row, so each
    // row lines up with tableColumns.
    QStringList names = r.FieldNames();
    const qsizetype idAt = names.indexOf(QStringLiteral("id"));
    QStringList tableColumns = names;
    if (idAt >= 0)
        tableColumns.removeAt(idAt);
    // When columns are given, each row is reordered into them, and a column the table lacks reads
    // as a null value.
    v.columns = columns.isEmpty() ? tableColumns : columns;
    while (r.Next()) {
        QStringList row = r.Row();
        if (idAt >= 0)
            row.removeAt(idAt);
        v.rows.push_back(Reorder(row, tableColumns, v.columns));
    }
    v.ok = true;
    return v;
}

// For the school's last entry, the current rows come in the table's own column order.
Version ReadRowsAfter(db::Session& session, const Entry& entry)
{
    if (entry.nextId != 0)
        return ReadRowsBefore(session, entry.nextId);
    return ReadCurrentRows(session, entry.table, entry.town, entry.school);
}

Diff DiffVersions(const Version& before, const Version& after)
{
    Diff diff;
    // The after side's columns are used unless it has none. The before rows are reordered into
    // them, so a column only the before side has is not compared.
    diff.columns = after.columns.isEmpty() ? before.columns : after.columns;
    std::vector<QStringList> old;
    old.reserve(before.rows.size());
    for (const QStringList& row : before.rows)
        old.push_back(Reorder(row, before.columns, diff.columns));

    // Equal rows first, as many of each as both sides have.
    std::multimap<QString, size_t> unmatchedOld;
    // The multimap keeps duplicates, so two identical after rows consume two identical before
    // rows, and a third identical before row stays unmatched.
    for (size_t i = 0; i < old.size(); ++i)
        unmatchedOld.emplace(RowKey(old[i]), i);
    std::vector<bool> oldUsed(old.size(), false);
    // diff.rows starts with one entry per after row, in after's order; removed rows are appended
    // later.
    diff.rows.resize(after.rows.size());
    std::vector<size_t> pending;  // rows after without an equal row before
    for (size_t i = 0; i < after.rows.size(); ++i) {
        DiffRow& d = diff.rows[i];
        d.cells = Reorder(after.rows[i], after.columns, diff.columns);
        d.changed.assign(diff.columns.size(), false);
        // A row found equal keeps the mark Same, with no changed cells.
        const auto hit = unmatchedOld.find(RowKey(d.cells));
        if (hit != unmatchedOld.end()) {
            oldUsed[hit->second] = true;
            unmatchedOld.erase(hit);
        } else {
            pending.push_back(i);
        }
    }
    // Then rows of the same key, in order.
    const int key = KeyColumn(diff.columns);
    // byKey holds only the before rows not yet matched whose key value is non-empty.
    std::multimap<QString, size_t> byKey;
    if (key >= 0)
        for (size_t i = 0; i < old.size(); ++i)
            if (!oldUsed[i] && !old[i].value(key).isEmpty())
                byKey.emplace(old[i].value(key), i);
    // Each pending after row takes at most one before row with the same key value, and that row is
    // erased so it pairs only once. Example: before {X,1},{Y,2}, after {X,1},{Y,3},{Z,4}, key
    // column 0. X is Same, Y is Changed with only column 1 flagged, and Z is Added.
    for (size_t i : pending) {
        DiffRow& d = diff.rows[i];
        const auto hit = key >= 0 ? byKey.find(d.cells.value(key)) : byKey.end();
        // An after row with an empty key is always Added.
        if (hit == byKey.end() || d.cells.value(key).isEmpty()) {
            d.mark = RowMark::Added;
            ++diff.added;
            continue;
        }
        const QStringList& was = old[hit->second];
        oldUsed[hit->second] = true;
        byKey.erase(hit);
        d.mark = RowMark::Changed;
        d.oldCells = was;
        for (int c = 0; c < diff.columns.size(); ++c)
            d.changed[c] = d.cells.value(c) != was.value(c);
        ++diff.changedCount;
    }
    // Before rows matched in neither pass are appended as Removed, in before's order.
    for (size_t i = 0; i < old.size(); ++i) {
        if (oldUsed[i])
            continue;
        DiffRow d;
        d.mark = RowMark::Removed;
        d.cells = old[i];
        d.changed.assign(diff.columns.size(), false);
        diff.rows.push_back(d);
        ++diff.removed;
    }
    return diff;
}

}  // namespace history
