#include "admin/core/HiddenTables.h"

#include "admin/core/StampedUnit.h"
#include "db/Session.h"
#include "db/SqlText.h"

namespace admin {

namespace {

// Moves `table` from the list `from` to the other one: `first` then `second` as one
// transaction, each of which must change exactly one row. The failing statement's server text
// comes first.
AdminResult MoveName(db::Session& session, const QString& table, NameListKind from, const db::SqlText& first,
                     const db::SqlText& second, const QString& success, const QString& done, bool* unknown = nullptr)
{
    AdminResult result;
    if (!first.Ok() || !second.Ok()) {
        result.messages << (first.Ok() ? second.Error() : first.Error());
        return result;
    }
    const NameListKind to = from == NameListKind::Listed ? NameListKind::Hidden : NameListKind::Listed;
    bool moved = true;
    // The table's stamp settles a lost answer; without it a rerun could move back a name
    // another administrator had moved in between.
    StampedUnit stamps(table);
    db::RetryPolicy policy;
    policy.readCommitted = true;
    policy.checkLostCommit = [&](db::Session& s) {
        const db::CommitCheck found = stamps.Check(s, false);
        if (!stamps.Legacy())
            return found;
        // A database without stamps: the lists say whether the name moved.
        const int left = CountName(s, from, table);
        const int arrived = CountName(s, to, table);
        if (left == 0 && arrived == 1)
            return db::CommitCheck::Applied;
        if (left == 1 && arrived == 0)
            return db::CommitCheck::NotApplied;
        return db::CommitCheck::Unknown;
    };
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        moved = true;
        if (!stamps.Take(s, false))
            return false;
        // A name that is no longer where it was (another administrator moved it meanwhile)
        // must not end up in both lists or in neither; nor may a name spelled in another
        // letter case move with it.
        for (const db::SqlText* sql : {&first, &second}) {
            if (!s.Execute(*sql))
                return false;
            if (s.AffectedRows() != 1) {
                moved = false;
                return false;
            }
        }
        return stamps.Write(s, from == NameListKind::Listed ? db::stampop::kHide : db::stampop::kRestore);
    }, policy);
    if (outcome == db::TransactionOutcome::Committed) {
        result.ok = true;
        result.messages << success;
    } else if (stamps.superseded) {
        result.messages << SupersededText(table, stamps.standing, done);
        if (unknown)
            *unknown = true;
    } else if (!moved) {
        result.messages << NotInListText(table);
    } else if (outcome == db::TransactionOutcome::OutcomeUnknown) {
        result.messages << session.ErrorText() << UnknownOutcomeText(table, done);
        if (unknown)
            *unknown = true;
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
    return MoveName(
        session, table, NameListKind::Listed,
        db::Format(session, QStringLiteral(" DELETE FROM tablename where name='%s' COLLATE gbk_bin"), {db::SqlArg::Value(table)}),
        db::Format(session, QStringLiteral("INSERT INTO tablebak VALUES ('%s')"), {db::SqlArg::Value(table)}),
        QStringLiteral("隐藏表名成功."), QStringLiteral("隐藏"));
}

AdminResult RestoreTable(db::Session& session, const QString& table)
{
    bool unknown = false;
    AdminResult result = MoveName(
        session, table, NameListKind::Hidden,
        db::Format(session, QStringLiteral("INSERT INTO tablename(Name)  VALUE('%s')"), {db::SqlArg::Value(table)}),
        db::Format(session, QStringLiteral(" DELETE FROM tablebak where tablename='%s' COLLATE gbk_bin"), {db::SqlArg::Value(table)}),
        QStringLiteral("恢复表名成功."), QStringLiteral("恢复"), &unknown);
    // Only a step known to have rolled back may say so.
    if (!result.ok && !unknown)
        result.messages << QStringLiteral("操作失败,已恢复操作前状态.");
    return result;
}

}  // namespace admin
