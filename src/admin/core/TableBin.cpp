/*
 * Keeps dropped data tables in a bin and moves them in, back out, and away for good, with
 * table_bin holding one row per binned table. MoveToBin first commits a table_bin row and uses its
 * id for the bin name bin_<id>. It then drops the triggers, renames the data and type tables
 * together, drops the unit views and repoints the history rows. RestoreFromBin checks that the
 * target name is free everywhere, renames the tables back, reinstalls the triggers, lists the
 * table, repoints the history and deletes the row, then makes the views and grants. ReadBin and
 * PurgeBin both count days from BinDays, which reads history_setting.
 */
#include "admin/core/TableBin.h"

#include <QSysInfo>

#include "admin/core/TableAdmin.h"
#include "admin/core/TableGrants.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "db/Transaction.h"
#include "history/core/HistoryHook.h"

namespace admin {

namespace {

// Used when history_setting has no bin_days row, or its value is not an integer, or it is zero or
// negative.
constexpr int kDefaultBinDays = 30;

// Whether a table of exactly this name exists in the session's database; -1 when unknown.
int TableExists(db::Session& session, const QString& table)
{
    // BINARY on both sides compares bytes, so a table whose name differs only in letter case is
    // not counted.
    const db::SqlText sql = db::Format(session,
                                       QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                                      "DATABASE() AND BINARY TABLE_NAME = BINARY CONVERT('%s' USING utf8mb4)"),
                                       {db::SqlArg::Value(table)});
    db::Result r = session.Query(sql);
    // A failed query gives no row and so -1, which callers read as "cannot tell".
    return r.Next() ? r.Value(0).toInt() : -1;
}

// Points the history of `from` at `to` (the bin's name on the way in, the table's on the way out).
bool MoveHistory(db::Session& s, const QString& from, const QString& to)
{
    // Both history tables name their table in tbl; the first failing UPDATE returns false, so the
    // caller's transaction rolls back both.
    for (const QString& table : {QStringLiteral("history_entry"), QStringLiteral("history_loose")}) {
        const db::SqlText sql = db::Format(s, QStringLiteral("UPDATE %s SET tbl = '%s' WHERE tbl = '%s' COLLATE gbk_bin"),
                                           {db::SqlArg::Ident(table), db::SqlArg::Value(to), db::SqlArg::Value(from)});
        if (!s.Execute(sql))
            return false;
    }
    return true;
}

// One RENAME TABLE statement for both pairs, so the server renames both or neither: from t to
// bin_7 also renames TypeTableName(t) to TypeTableName(bin_7).
db::SqlText RenamePair(db::Session& session, const QString& from, const QString& to)
{
    return db::Format(session, QStringLiteral("RENAME TABLE %s TO %s, %s TO %s"),
                      {db::SqlArg::Ident(from), db::SqlArg::Ident(to), db::SqlArg::Ident(db::TypeTableName(from)),
                       db::SqlArg::Ident(db::TypeTableName(to))});
}

// The unit accounts' views of a data table (made and dropped by the county's routines where the
// set-up has run; elsewhere the routine is missing and there is nothing to do).
bool UnitViews(db::Session& session, const QString& routine, const QString& table, QStringList& messages)
{
    const db::SqlText call = db::Format(session, QStringLiteral("CALL %s('%s')"),
                                        {db::SqlArg::Ident(routine), db::SqlArg::Value(table)});
    // An error number that history::HistoryMissing accepts counts as success, as on a server
    // without the routine; any other error's text is added to messages.
    if (session.Execute(call) || history::HistoryMissing(session.ErrorNumber()))
        return true;
    messages << session.ErrorText();
    return false;
}

}  // namespace

BinList ReadBin(db::Session& session)
{
    BinList list;
    const int days = BinDays(session);
    // QString::arg replaces only the %1 marker; the DATE_FORMAT markers carry letters and are left
    // as they are.
    db::Result r = session.Query(QStringLiteral(
        "SELECT id, bin_name, original, account, host, DATE_FORMAT(at, '%Y-%m-%d %H:%i:%s'),"
        " %1 - DATEDIFF(NOW(), at) FROM table_bin ORDER BY id DESC").arg(days));
    // On a failed query, ok stays false and entries stays empty.
    if (!r.IsValid()) {
        list.error = session.ErrorText();
        return list;
    }
    while (r.Next()) {
        BinEntry e;
        e.id = r.Value(0).toLongLong();
        e.binName = r.Value(1);
        e.original = r.Value(2);
        e.account = r.Value(3);
        e.host = r.Value(4);
        e.at = r.Value(5);
        // The query gives days left as the retention minus the days since binning, clamped here at
        // 0: with 30 days, an entry binned 32 days ago gives -2, so daysLeft is 0.
        e.daysLeft = std::max(0, r.Value(6).toInt());
        list.entries.push_back(e);
    }
    list.ok = true;
    return list;
}

int BinDays(db::Session& session)
{
    db::Result r = session.Query(QStringLiteral("SELECT value FROM history_setting WHERE name = 'bin_days'"));
    bool ok = false;
    // With no row, ok stays false and the default applies; a stored "abc" or "0" also gives 30.
    const int days = r.Next() ? r.Value(0).toInt(&ok) : 0;
    return ok && days > 0 ? days : kDefaultBinDays;
}

bool SetBinDays(db::Session& session, int days, QString* error)
{
    // Zero or a negative number is refused before anything is sent, since BinDays would ignore it
    // anyway.
    if (days < 1) {
        if (error)
            *error = QStringLiteral("保留天数须为正整数.");
        return false;
    }
    if (session.Execute(QStringLiteral("REPLACE INTO history_setting (name, value) VALUES ('bin_days', '%1')").arg(days)))
        return true;
    if (error)
        *error = session.ErrorText();
    return false;
}

bool MoveToBin(db::Session& session, const QString& table, QStringList& messages)
{
    // The bin's row first, committed: a desk that dies after the RENAME leaves a table the bin
    // lists rather than one nobody knows of.
    qint64 id = 0;
    // bin_name starts as a dashless UUID because the row's id is not known until after the insert;
    // the same transaction then rewrites it to bin_<id>.
    const db::SqlText note = db::Format(session,
                                        QStringLiteral("INSERT INTO table_bin (bin_name, original, account, host, at) "
                                                       "VALUES (REPLACE(UUID(), '-', ''), '%s', USER(), '%s', NOW(6))"),
                                        {db::SqlArg::Value(table), db::SqlArg::Value(QSysInfo::machineHostName())});
    db::RetryPolicy once = db::RetryPolicy::Once();
    const db::TransactionOutcome noted = db::RunTransaction(session, [&](db::Session& s) {
        if (!s.Execute(note))
            return false;
        // LAST_INSERT_ID is kept per connection, so it returns the id of the INSERT just run on s.
        db::Result r = s.Query(QStringLiteral("SELECT LAST_INSERT_ID()"));
        if (!r.Next())
            return false;
        id = r.Value(0).toLongLong();
        // arg fills both %1 markers: id 7 sets row 7's bin_name to bin_7.
        return s.Execute(QStringLiteral("UPDATE table_bin SET bin_name = 'bin_%1' WHERE id = %1").arg(id));
    }, once);
    // Any outcome but Committed means no table was touched yet, so false here matches "nothing
    // moved".
    if (noted != db::TransactionOutcome::Committed) {
        messages << session.ErrorText();
        return false;
    }
    const QString binName = QStringLiteral("bin_%1").arg(id);
    QString error;
    // The triggers go before the rename; if dropping them fails, the bin row is deleted so the bin
    // lists no table that stayed in place.
    if (!history::DropTriggers(session, table, &error)) {
        messages << error;
        session.Execute(QStringLiteral("DELETE FROM table_bin WHERE id = %1").arg(id));
        return false;
    }
    const db::SqlText rename = RenamePair(session, table, binName);
    bool renamed = session.Execute(rename);
    // Only a retryable error on a connection that still answers is looked into. A count of 1 means
    // the first rename took effect and 0 means the rename is sent once more. -1 leaves it failed.
    if (!renamed && db::IsRetryableError(session.ErrorNumber()) && session.Ping()) {
        // The answer may have been lost after the server renamed: look before renaming again.
        const int there = TableExists(session, binName);
        renamed = there == 1 || (there == 0 && session.Execute(rename));
    }
    // The steps are undone in reverse: the bin row is deleted and the triggers are reinstalled on
    // the table that kept its name.
    if (!renamed) {
        messages << session.ErrorText();
        session.Execute(QStringLiteral("DELETE FROM table_bin WHERE id = %1").arg(id));
        history::InstallTriggers(session, table);
        return false;
    }
    // Views of a renamed table would point at nothing.
    UnitViews(session, QStringLiteral("tarnwell_drop_table_views"), table, messages);
    // The history follows the table; a failure here leaves it under the old name, where a new
    // table of that name would show it.
    if (db::RunTransaction(session, [&](db::Session& s) { return MoveHistory(s, table, binName); }) !=
        db::TransactionOutcome::Committed)
        messages << session.ErrorText();
    // True once the rename has happened, even when the views or the history could not follow;
    // those failures only add to messages.
    return true;
}

BinRestore RestoreFromBin(db::Session& session, qint64 binId, const QString& name)
{
    BinRestore out;
    db::Result r = session.Query(QStringLiteral("SELECT bin_name, original FROM table_bin WHERE id = %1").arg(binId));
    // An invalid result is a failed query and reports the server's text; a valid one without a row
    // means the id has left table_bin, so the list on screen is stale.
    if (!r.IsValid() || !r.Next()) {
        out.messages << (r.IsValid() ? QStringLiteral("回收站中已没有这张表,请重新打开列表.") : session.ErrorText());
        return out;
    }
    const QString binName = r.Value(0);
    // An empty name restores under the original name kept in the row.
    out.table = name.isEmpty() ? r.Value(1) : name;
    const int listed = CountName(session, NameListKind::Listed, out.table);
    const int hidden = CountName(session, NameListKind::Hidden, out.table);
    const int data = TableExists(session, out.table);
    const int types = TableExists(session, db::TypeTableName(out.table));
    // Each of the four lookups returns -1 when it cannot tell; any such -1 stops the restore with
    // the server's error.
    if (listed < 0 || hidden < 0 || data < 0 || types < 0) {
        out.messages << session.ErrorText();
        return out;
    }
    // The name must be free in both name lists and as a data table and as a type table: a hidden
    // entry of that name alone gives a sum of 1 and is refused.
    if (listed + hidden + data + types > 0) {
        out.nameTaken = true;
        out.messages << QStringLiteral("表名\"%1\"已被使用,请另取一个表名.").arg(out.table);
        return out;
    }
    // The row can outlive its table; then nothing is renamed.
    if (TableExists(session, binName) != 1) {
        out.messages << QStringLiteral("回收站中的表\"%1\"已不存在.").arg(binName);
        return out;
    }
    // From here on the table has its name back; later failures are reported but do not rename it
    // again.
    if (!session.Execute(RenamePair(session, binName, out.table))) {
        out.messages << session.ErrorText();
        return out;
    }
    QString error;
    // A trigger failure is only reported and the restore goes on.
    if (!history::InstallTriggers(session, out.table, &error))
        out.messages << error;
    const db::SqlText list = ListTableStatement(session, out.table);
    // Listing, repointing the history and deleting the bin row commit together. A rollback leaves
    // the table renamed while its row stays, and a later restore of that row stops at the
    // existence check.
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        return s.Execute(list) && MoveHistory(s, binName, out.table) &&
               s.Execute(QStringLiteral("DELETE FROM table_bin WHERE id = %1").arg(binId));
    });
    if (outcome != db::TransactionOutcome::Committed) {
        out.messages << session.ErrorText();
        return out;
    }
    // GrantNewTable runs only after the views are made, and when it fails it drops the table
    // again; either failure leaves ok false.
    if (!UnitViews(session, QStringLiteral("tarnwell_table_views"), out.table, out.messages) ||
        !GrantNewTable(session, out.table, out.messages))
        return out;
    out.ok = true;
    out.messages << QStringLiteral("已从回收站恢复表\"%1\".").arg(out.table);
    return out;
}

int PurgeBin(db::Session& session, QString* error)
{
    const int days = BinDays(session);
    // The cutoff is measured to the second, not in whole days: with 30 days, a table binned 30
    // days and one hour ago is purged.
    db::Result r = session.Query(
        QStringLiteral("SELECT id, bin_name FROM table_bin WHERE at < NOW() - INTERVAL %1 DAY").arg(days));
    if (!r.IsValid()) {
        if (error)
            *error = session.ErrorText();
        return -1;
    }
    // The expired rows are read in full before any further statement runs on the same session.
    std::vector<std::pair<qint64, QString>> expired;
    while (r.Next())
        expired.emplace_back(r.Value(0).toLongLong(), r.Value(1));
    int removed = 0;
    for (const auto& [id, binName] : expired) {
        // IF EXISTS lets a row whose tables are already gone still be purged.
        const db::SqlText drop = db::Format(session, QStringLiteral("DROP TABLE IF EXISTS %s, %s"),
                                            {db::SqlArg::Ident(binName), db::SqlArg::Ident(db::TypeTableName(binName))});
        // history_rows are deleted through their entries before the entries themselves, because
        // the join needs the entries.
        const db::SqlText forget = db::Format(
            session,
            QStringLiteral("DELETE r FROM history_rows r JOIN history_entry e ON e.id = r.entry WHERE e.tbl = '%s'"),
            {db::SqlArg::Value(binName)});
        const db::SqlText entries = db::Format(session, QStringLiteral("DELETE FROM history_entry WHERE tbl = '%s'"),
                                               {db::SqlArg::Value(binName)});
        const db::SqlText loose = db::Format(session, QStringLiteral("DELETE FROM history_loose WHERE tbl = '%s'"),
                                             {db::SqlArg::Value(binName)});
        // DROP TABLE commits by itself and so runs outside the transaction. The first failure
        // returns -1 even when earlier entries were already removed.
        if (!session.Execute(drop) ||
            db::RunTransaction(session, [&](db::Session& s) {
                return s.Execute(forget) && s.Execute(entries) && s.Execute(loose) &&
                       s.Execute(QStringLiteral("DELETE FROM table_bin WHERE id = %1").arg(id));
            }) != db::TransactionOutcome::Committed) {
            if (error)
                *error = session.ErrorText();
            return -1;
        }
        // Counts only entries whose tables and history were both removed.
        ++removed;
    }
    return removed;
}

}  // namespace admin
