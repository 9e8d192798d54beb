#include "admin/core/HiddenTables.h"

#include "db/Session.h"
#include "db/SqlText.h"

namespace admin {

namespace {

// Runs `first` then `second` as one transaction; the failing statement's server text first.
AdminResult MoveName(db::Session& session, const QString& table, const db::SqlText& first, const db::SqlText& second,
                     const QString& success)
{
    AdminResult result;
    if (!first.Ok() || !second.Ok()) {
        result.messages << (first.Ok() ? second.Error() : first.Error());
        return result;
    }
    bool moved = true;
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        // A name that is no longer where it was (another administrator moved it meanwhile)
        // must not end up in both lists or in neither.
        for (const db::SqlText* sql : {&first, &second}) {
            if (!s.Execute(*sql))
                return false;
            if (s.AffectedRows() == 0) {
                moved = false;
                return false;
            }
        }
        return true;
    });
    if (outcome == db::TransactionOutcome::Committed) {
        result.ok = true;
        result.messages << success;
    } else if (!moved) {
        result.messages << QStringLiteral("表名\"%1\"已不在原来的列表中,可能已被他人操作,请重新打开列表.").arg(table);
    } else {
        result.messages << session.ErrorText();
    }
    return result;
}

}  // namespace

NameList ReadHiddenList(db::Session& session)
{
    return ReadNameList(session, QStringLiteral("select * from tablebak"));
}

AdminResult HideTable(db::Session& session, const QString& table)
{
    return MoveName(session, table,
                    db::Format(session, QStringLiteral(" DELETE FROM tablename where name='%s'"), {db::SqlArg::Value(table)}),
                    db::Format(session, QStringLiteral("INSERT INTO tablebak VALUES ('%s')"), {db::SqlArg::Value(table)}),
                    QStringLiteral("隐藏表名成功."));
}

AdminResult RestoreTable(db::Session& session, const QString& table)
{
    AdminResult result = MoveName(
        session, table, db::Format(session, QStringLiteral("INSERT INTO tablename(Name)  VALUE('%s')"), {db::SqlArg::Value(table)}),
        db::Format(session, QStringLiteral(" DELETE FROM tablebak where tablename='%s'"), {db::SqlArg::Value(table)}),
        QStringLiteral("恢复表名成功."));
    if (!result.ok)
        result.messages << QStringLiteral("操作失败,已恢复操作前状态.");
    return result;
}

}  // namespace admin
