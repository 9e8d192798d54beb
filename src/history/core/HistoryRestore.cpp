/*
 * Replaces one school's rows of a table with a saved version as a recorded restore, and deletes
 * history older than a given day. RestoreVersion builds every statement and checks it first. It
 * then runs, in one transaction, the hook's begin statement, the school's DELETE, the chunked
 * INSERTs and the end statement, so the restore becomes an entry that can itself be undone.
 * PruneHistory removes old entries, their saved rows and the loose rows in one transaction.
 */
#include "history/core/HistoryRestore.h"

#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "history/core/HistoryHook.h"

namespace history {

namespace {

// Rows per INSERT statement: 1200 rows become three statements of 500, 500 and 200 rows.
constexpr int kRowsPerInsert = 500;

}  // namespace

RestoreResult RestoreVersion(db::Session& session, const QString& table, const QString& town, const QString& school,
                             const Version& version)
{
    RestoreResult result;
    db::SqlText probe(session);
    // LIMIT 0 returns no rows, only the table's current column names.
    probe.Fixed(QStringLiteral("SELECT * FROM ")).Ident(table).Fixed(QStringLiteral(" LIMIT 0"));
    db::Result shape = session.Query(probe);
    if (!shape.IsValid()) {
        result.message = session.ErrorText();
        return result;
    }
    QStringList columns = shape.FieldNames();
    columns.removeAll(QStringLiteral("id"));
    std::vector<int> from;  // per column of the table: the version's column, or -1
    for (const QString& name : columns)
        from.push_back(int(version.columns.indexOf(name)));

    const QString database = SessionHistoryDatabase(session);
    // An empty stamp lets the server make the token.
    const db::SqlText begin = BeginStatement(session, database, table, town, school, ChangeKind::Restore, QString());
    const db::SqlText end = EndStatement(session, database);
    const db::SqlText remove = db::Format(session, QStringLiteral("DELETE FROM %s WHERE %s = '%s' AND %s = '%s'"),
                                          {db::SqlArg::Ident(table), db::SqlArg::Ident(db::kTownColumn),
                                           db::SqlArg::Value(town), db::SqlArg::Ident(db::kSchoolColumn),
                                           db::SqlArg::Value(school)});
    db::SqlText head(session);
    head.Fixed(QStringLiteral("INSERT INTO ")).Ident(table).Fixed(QStringLiteral(" ("));
    for (int c = 0; c < columns.size(); ++c)
        head.Fixed(c ? QStringLiteral(",") : QString()).Ident(columns.at(c));
    head.Fixed(QStringLiteral(") VALUES "));
    std::vector<db::SqlText> inserts;
    // An empty version builds no INSERT, so the transaction only removes the school's rows.
    for (size_t first = 0; first < version.rows.size(); first += kRowsPerInsert) {
        db::SqlText sql(session);
        sql.Append(head);
        const size_t last = std::min(version.rows.size(), first + kRowsPerInsert);
        for (size_t i = first; i < last; ++i) {
            sql.Fixed(i > first ? QStringLiteral(",(") : QStringLiteral("("));
            for (int c = 0; c < columns.size(); ++c) {
                if (c)
                    sql.Fixed(QStringLiteral(","));
                const QString& name = columns.at(c);
                // Town and school always come from the arguments, whatever the version holds, so
                // the rows land in the school being restored.
                if (name == db::kTownColumn || name == db::kSchoolColumn) {
                    sql.Fixed(QStringLiteral("'")).Value(name == db::kTownColumn ? town : school).Fixed(QStringLiteral("'"));
                } else if (from[c] < 0) {
                    sql.Fixed(QStringLiteral("NULL"));
                } else {
                    sql.Fixed(QStringLiteral("'")).Value(version.rows[i].value(from[c])).Fixed(QStringLiteral("'"));
                }
            }
            sql.Fixed(QStringLiteral(")"));
        }
        inserts.push_back(sql);
    }
    // Every statement is checked before the transaction starts, so a build error changes nothing.
    // head is checked as well, since every INSERT begins with it.
    for (const db::SqlText* sql : std::initializer_list<const db::SqlText*>{&begin, &end, &remove, &head}) {
        if (!sql->Ok()) {
            result.message = sql->Error();
            return result;
        }
    }
    for (const db::SqlText& sql : inserts) {
        if (!sql.Ok()) {
            result.message = sql.Error();
            return result;
        }
    }
    // The same rows replace the same rows: a rerun does no harm.
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        // The count is reset on each run of the body, so a rerun counts the rows afresh.
        result.rows = 0;
        if (!s.Execute(begin) || !s.Execute(remove))
            return false;
        for (const db::SqlText& sql : inserts) {
            if (!s.Execute(sql))
                return false;
            result.rows += s.AffectedRows();
        }
        return s.Execute(end);
    });
    switch (outcome) {
    case db::TransactionOutcome::Committed:
        result.ok = true;
        result.message = QStringLiteral("已恢复到此版本:%1条数据.").arg(result.rows);
        break;
    // The commit's fate is unknown, so the message asks the user to check instead of claiming
    // success or failure.
    case db::TransactionOutcome::OutcomeUnknown:
        result.message = QStringLiteral("提交时数据库连接中断(%1),无法确认是否已恢复,请重新打开历史核对.").arg(session.ErrorText());
        break;
    default:
        result.message = QStringLiteral("恢复失败,数据未改变:%1").arg(session.ErrorText());
        break;
    }
    return result;
}

qint64 PruneHistory(db::Session& session, const QDate& before, QString* error)
{
    const QString day = before.toString(QStringLiteral("yyyy-MM-dd"));
    qint64 removed = 0;
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        const QString cut = QStringLiteral("'%1'").arg(day);
        // The saved rows go first, because they are found through their entries' dates, and the
        // next statement deletes those entries.
        if (!s.Execute(QStringLiteral("DELETE r FROM history_rows r JOIN history_entry e ON e.id = r.entry WHERE e.at < ") + cut))
            return false;
        if (!s.Execute(QStringLiteral("DELETE FROM history_entry WHERE at < ") + cut))
            return false;
        // Only entries are counted, read right after their own DELETE.
        removed = qint64(s.AffectedRows());
        return s.Execute(QStringLiteral("DELETE FROM history_loose WHERE at < ") + cut);
    });
    // Any outcome other than a commit returns -1.
    if (outcome != db::TransactionOutcome::Committed) {
        if (error)
            *error = session.ErrorText();
        return -1;
    }
    return removed;
}

}  // namespace history
