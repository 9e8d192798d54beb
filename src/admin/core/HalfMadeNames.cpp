/*
 * Finds table names whose stamps, name lists and tables disagree, and clears one such name.
 * FindHalfMadeNames makes three passes: stamps still marked as creating or dropping, names in
 * tablename or tablebak that lack their data or type table, and data tables with a type table but
 * no listing. A `seen` set reports each name once, with the first reason found kept.
 * ClearHalfMadeName drops both tables outside any transaction, then removes the listings and
 * stamps in one transaction, then revokes the table's rights.
 */
#include "admin/core/HalfMadeNames.h"

#include <QSet>

#include "admin/core/TableGrants.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "db/Stamps.h"

namespace admin {

namespace {

bool ReadColumn(db::Session& session, const QString& sql, QStringList& out)
{
    // Appends column 0 of every row to `out`. It returns false only when the query itself fails.
    db::Result result = session.Query(sql);
    if (!result.IsValid())
        return false;
    while (result.Next())
        out << result.Value(0);
    return true;
}

}  // namespace

HalfMadeList FindHalfMadeNames(db::Session& session)
{
    HalfMadeList list;
    QSet<QString> seen;
    // Ordered by stamp time so the oldest claims come first. The time is formatted for the message
    // text.
    db::Result claims = session.Query(QStringLiteral(
        "SELECT tbl,op,who,host,DATE_FORMAT(stamped_at,'%Y-%m-%d %H:%i:%s') FROM table_stamp "
        "WHERE op IN ('creating','dropping') ORDER BY stamped_at"));
    if (!claims.IsValid()) {
        list.error = session.ErrorText();
        return list;
    }
    while (claims.Next()) {
        db::Stamp stamp;
        stamp.found = true;
        stamp.who = claims.Value(2);
        stamp.host = claims.Value(3);
        stamp.at = claims.Value(4);
        // The query admits only two ops, so anything other than creating is reported as a drop.
        const bool creating = claims.Value(1) == QLatin1String(db::stampop::kCreating);
        list.names.push_back({claims.Value(0), QStringLiteral("%1未完成(%2开始)")
                                                   .arg(creating ? QStringLiteral("创建") : QStringLiteral("删除"),
                                                        db::StandingText(stamp))});
        seen.insert(claims.Value(0));
    }
    QStringList names;
    QStringList tables;
    // UNION ALL keeps a name that sits in both lists twice; `seen` then reports it only once.
    if (!ReadColumn(session, QStringLiteral("SELECT Name FROM tablename UNION ALL SELECT tablename FROM tablebak"), names) ||
        !ReadColumn(session, QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() "
                                            "AND TABLE_TYPE='BASE TABLE'"),
                    tables)) {
        list.error = session.ErrorText();
        return list;
    }
    const QSet<QString> existing(tables.begin(), tables.end());
    const QSet<QString> named(names.begin(), names.end());
    for (const QString& name : names) {
        if (seen.contains(name))
            continue;
        // Example: a listed name whose data table exists but whose type table is missing is
        // reported here.
        if (!existing.contains(name) || !existing.contains(db::TypeTableName(name))) {
            list.names.push_back({name, QStringLiteral("在表名列表中,但数据表或类型表不存在")});
            seen.insert(name);
        }
    }
    // A data table is known by its type table beside it.
    for (const QString& table : tables) {
        const QString& suffix = db::kTypeTableSuffix;
        // A table counts as a type table only when the table without the suffix also exists. Both
        // tables then map to the same stem, and `seen` reports that stem once.
        const bool typeTable = table.endsWith(suffix) && existing.contains(table.chopped(suffix.size()));
        const QString name = typeTable ? table.chopped(suffix.size()) : table;
        // A table without a type table beside it is not treated as a data table, so it is skipped.
        if (!existing.contains(db::TypeTableName(name)) || named.contains(name) || seen.contains(name))
            continue;
        list.names.push_back({name, QStringLiteral("数据表存在,但不在表名列表中")});
        seen.insert(name);
    }
    list.ok = true;
    return list;
}

AdminResult ClearHalfMadeName(db::Session& session, const QString& name)
{
    AdminResult result;
    const db::SqlText drop = db::Format(session, QStringLiteral("DROP TABLE IF EXISTS %s,%s"),
                                        {db::SqlArg::Ident(name), db::SqlArg::Ident(db::TypeTableName(name))});
    // COLLATE gbk_bin makes the match byte-exact, so a listed name that differs only in letter
    // case is not deleted.
    const db::SqlText unlist = db::Format(session, QStringLiteral("DELETE FROM tablename WHERE Name='%s' COLLATE gbk_bin"),
                                          {db::SqlArg::Value(name)});
    const db::SqlText unhide = db::Format(session, QStringLiteral("DELETE FROM tablebak WHERE tablename='%s' COLLATE gbk_bin"),
                                          {db::SqlArg::Value(name)});
    if (!drop.Ok() || !unlist.Ok() || !unhide.Ok()) {
        // Reports the first text that failed to build, checking drop, then unlist, then unhide.
        result.messages << (drop.Ok() ? unlist.Ok() ? unhide.Error() : unlist.Error() : drop.Error());
        return result;
    }
    // IF EXISTS lets the drop succeed when the tables are already gone. The drop runs before the
    // transaction, so if the transaction fails, the name stays listed without its tables.
    // FindHalfMadeNames then reports it again, and the clearing can be repeated.
    if (!session.BoundLockWaits() || !session.Execute(drop)) {
        if (db::IsLockWaitTimeout(session.ErrorNumber()))
            result.messages << db::BusyText() << QStringLiteral("表名\"%1\"未作任何改动.").arg(name);
        else
            result.messages << session.ErrorText();
        return result;
    }
    // Every step is done again harmlessly, so the unit may simply run again.
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        return s.Execute(unlist) && s.Execute(unhide) && db::RemoveStamps(s, name);
    });
    if (outcome != db::TransactionOutcome::Committed) {
        result.messages << session.ErrorText();
        return result;
    }
    // Runs only after the commit; its messages are appended, and `ok` is set afterwards whatever
    // it reports.
    RevokeTableRights(session, name, result.messages);
    result.ok = true;
    result.messages << QStringLiteral("已清理表名\"%1\".").arg(name);
    return result;
}

}  // namespace admin
