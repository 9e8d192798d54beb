#include "admin/core/TableAdmin.h"

#include "admin/core/StampedUnit.h"
#include "admin/core/TableBin.h"
#include "admin/core/TableGrants.h"
#include "db/Stamps.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "history/core/HistoryHook.h"

namespace admin {

namespace {

// Which of `tables` exist in the session's database, spelled exactly so (the server compares
// the names of information_schema without case, and keeps tables apart by case); false when
// the server does not answer.
bool ExactExistingTables(db::Session& session, const QStringList& tables, QStringList& existing)
{
    db::SqlText sql(session);
    sql.Fixed(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME IN ("));
    for (int i = 0; i < tables.size(); ++i)
        sql.Append(db::Format(session, i ? QStringLiteral(",'%s'") : QStringLiteral("'%s'"),
                              {db::SqlArg::Value(tables.at(i))}));
    sql.Fixed(QStringLiteral(")"));
    db::Result result = session.Query(sql);
    if (!result.IsValid())
        return false;
    existing.clear();
    while (result.Next()) {
        const QString name = result.Value(0);
        if (tables.contains(name) && !existing.contains(name))
            existing << name;
    }
    return true;
}

}  // namespace

int CountName(db::Session& session, NameListKind list, const QString& table)
{
    const db::SqlText sql = db::Format(
        session,
        list == NameListKind::Listed ? QStringLiteral("SELECT COUNT(*) FROM tablename WHERE name='%s' COLLATE gbk_bin")
                                     : QStringLiteral("SELECT COUNT(*) FROM tablebak WHERE tablename='%s' COLLATE gbk_bin"),
        {db::SqlArg::Value(table)});
    if (!sql.Ok())
        return -1;
    db::Result result = session.Query(sql);
    return result.Next() ? result.Value(0).toInt() : -1;
}

QString NotInListText(const QString& table)
{
    return QStringLiteral("表名\"%1\"已不在原来的列表中,可能已被他人操作,请重新打开列表.").arg(table);
}

QString UnknownOutcomeText(const QString& table, const QString& done)
{
    return QStringLiteral("与数据库的连接中断,无法确认表\"%1\"是否已%2,请重新打开列表核对.").arg(table, done);
}

NameList ReadNameList(db::Session& session, const QString& sql)
{
    NameList list;
    db::Result result = session.Query(sql);
    if (!result.IsValid()) {
        list.error = session.ErrorText();
        return list;
    }
    while (result.Next())
        list.names << result.Value(0);
    list.ok = true;
    return list;
}

NameList ReadTableList(db::Session& session)
{
    return ReadNameList(session, QStringLiteral(" SELECT name FROM tablename"));
}

AdminResult CreateTable(db::Session& session, const TableDefinition& def, const CreateObserver& observer)
{
    AdminResult result;
    auto notify = [&](CreateStep step) {
        if (observer)
            observer(step, session);
    };
    // Every statement is built before the first is sent: a text that cannot be encoded stops
    // the creation before anything exists.
    const db::SqlText statements[] = {CreateDataTableStatement(session, def), CreateTypeTableStatement(session, def),
                                      InsertTypesStatement(session, def), ListTableStatement(session, def.table)};
    // The lists compare names without case while the server keeps 表_ABC and 表_abc apart: a
    // second spelling of a name would make both unreachable by the one the lists match.
    const db::SqlText taken = db::Format(session, QStringLiteral("SELECT name FROM tablename WHERE name='%s' UNION ALL "
                                                                 "SELECT tablename FROM tablebak WHERE tablename='%s' LIMIT 1"),
                                         {db::SqlArg::Value(def.table), db::SqlArg::Value(def.table)});
    for (const db::SqlText* sql : {&statements[0], &statements[1], &statements[2], &statements[3], &taken}) {
        if (!sql->Ok()) {
            result.messages << sql->Error();
            return result;
        }
    }
    const QStringList tables{def.table, db::TypeTableName(def.table)};
    QString takenBy;
    bool checked = false;
    QStringList before;  // tables of these names that were there before this attempt
    if (!session.BoundLockWaits()) {
        result.messages << session.ErrorText();
        return result;
    }
    // The name is claimed first, in a row both servers keep unique without letter case (the
    // first CREATE TABLE commits it): of two desks creating one name, the second stops there and
    // never touches the first one's tables.
    const QString token = db::NewStampToken();
    db::Stamp claimedBy;
    bool stamps = true;
    // The claim is released again when this attempt ends with nothing made.
    const auto release = [&] {
        if (!stamps)
            return;
        const db::SqlText free = db::Format(session, QStringLiteral("DELETE FROM table_stamp WHERE tbl='%s' AND token='%s'"),
                                            {db::SqlArg::Value(def.table), db::SqlArg::Value(token)});
        session.Ping();
        session.Execute(free);
    };
    db::RetryPolicy policy = db::RetryPolicy::Once();
    policy.checkLostCommit = [&](db::Session& s) {
        const int listed = CountName(s, NameListKind::Listed, def.table);
        QStringList existing;
        if (listed == 0)
            return db::CommitCheck::NotApplied;
        if (listed == 1 && ExactExistingTables(s, tables, existing) && existing.size() == tables.size())
            return db::CommitCheck::Applied;
        return db::CommitCheck::Unknown;
    };
    // CREATE TABLE commits by itself, so a rerun would only meet the tables of the first run:
    // a failure is cleaned up below instead of being retried.
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        db::Result owner = s.Query(taken);
        if (!owner.IsValid())
            return false;
        if (owner.Next()) {
            takenBy = owner.Value(0);
            return false;
        }
        if (stamps && !db::ClaimTableName(s, def.table, token, claimedBy)) {
            if (claimedBy.found) {
                takenBy = claimedBy.name;
                return false;
            }
            if (s.ErrorNumber() != 1146)  // else a database without stamps: no claim to make
                return false;
            stamps = false;
        }
        if (!ExactExistingTables(s, tables, before))
            return false;
        // Tables of this name without a listing, left by a creation from before claims: not
        // this attempt's to take over or to drop.
        if (!before.isEmpty())
            return false;
        checked = true;
        if (!s.Execute(statements[0]))
            return false;
        notify(CreateStep::DataTableCreated);
        if (!s.Execute(statements[1]))
            return false;
        notify(CreateStep::TypeTableCreated);
        if (!s.Execute(statements[2]))
            return false;
        notify(CreateStep::TypesInserted);
        if (!s.Execute(statements[3]))
            return false;
        notify(CreateStep::Listed);
        return !stamps || db::WriteTableStamp(s, def.table, db::stampop::kCreate, token);
    }, policy);
    if (outcome == db::TransactionOutcome::Committed) {
        // Rows added or removed outside a recorded change are logged by the table's triggers.
        QString triggerError;
        if (!history::InstallTriggers(session, def.table, &triggerError))
            result.messages << triggerError;
        if (!GrantNewTable(session, def.table, result.messages))
            return result;
        result.ok = true;
        result.messages << QStringLiteral("创建表成功.");
        return result;
    }
    if (!takenBy.isEmpty()) {
        result.messages << QStringLiteral("已有表名\"%1\"(表名不分字母大小写,已隐藏的表也算在内),请换一个表名.").arg(takenBy);
        if (claimedBy.found && claimedBy.op == QLatin1String(db::stampop::kCreating))
            result.messages << QStringLiteral("该表名由%1开始创建,尚未完成;如创建已中断,可在创建表对话框中清理.")
                                   .arg(db::StandingText(claimedBy));
        return result;
    }
    if (!before.isEmpty()) {
        result.messages << QStringLiteral("数据库中已有未列出的表%1(可能是以前的创建未完成),请先在创建表对话框中清理.")
                               .arg(QStringLiteral("\"") + before.join(QStringLiteral("\",\"")) + QStringLiteral("\""));
        return result;
    }
    result.messages << session.ErrorText();
    if (outcome == db::TransactionOutcome::OutcomeUnknown) {
        // The listing may have been committed: dropping the tables now could leave a listed name
        // without them.
        result.messages << UnknownOutcomeText(def.table, QStringLiteral("创建"));
        return result;
    }
    if (!checked)
        return result;
    // The tables were committed by their CREATE: take them away again, also one whose CREATE
    // went through while its answer was lost. A lost connection has been given up by the
    // transaction; the reconnecting ping brings a fresh one.
    session.Ping();
    QStringList now;
    if (!ExactExistingTables(session, tables, now)) {
        result.messages << QStringLiteral("创建表失败,本次创建的表未能删除:%1").arg(session.ErrorText());
        return result;
    }
    QStringList created;
    for (const QString& table : now)
        if (!before.contains(table))
            created << table;
    if (created.isEmpty()) {
        release();
        return result;
    }
    db::SqlText drop(session);
    drop.Fixed(QStringLiteral("DROP TABLE "));
    for (int i = 0; i < created.size(); ++i) {
        if (i)
            drop.Fixed(QStringLiteral(","));
        drop.Ident(created.at(i));
    }
    if (session.Execute(drop)) {
        release();
        result.messages << QStringLiteral("创建表失败,已删除本次创建的表,数据库保持创建前的状态.");
    } else {
        result.messages << QStringLiteral("创建表失败,本次创建的表未能删除:%1").arg(session.ErrorText());
    }
    return result;
}

TableTypes ReadTableTypes(db::Session& session, const QString& table)
{
    TableTypes types;
    db::Result result = session.Query(db::Format(session, QStringLiteral("select * from %s  limit 1"),
                                                 {db::SqlArg::Ident(db::TypeTableName(table))}));
    if (!result.IsValid()) {
        types.error = session.ErrorText();
        return types;
    }
    types.headers = result.FieldNames();
    if (result.Next())
        types.types = result.Row();
    types.ok = true;
    return types;
}

AdminResult RetypeTable(db::Session& session, const QString& table, const QStringList& headers,
                        const QStringList& types)
{
    AdminResult result;
    const db::SqlText sql = RetypeStatement(session, table, headers, types);
    if (!sql.Ok()) {
        result.messages << sql.Error();
        return result;
    }
    if (!session.SetMultiStatements(true)) {
        result.messages << session.ErrorText();
        return result;
    }
    // Every statement's outcome is read, so that a column failing after the first is not
    // reported as success.
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) { return s.Execute(sql); });
    const QString error = session.ErrorText();
    session.SetMultiStatements(false);
    if (outcome == db::TransactionOutcome::Committed) {
        result.ok = true;
        result.messages << QStringLiteral("修改成功成功.");
    } else {
        result.messages << error;
        // The types may have been stored: the administrator must not take the error for a no.
        if (outcome == db::TransactionOutcome::OutcomeUnknown)
            result.messages << UnknownOutcomeText(table, QStringLiteral("修改"));
    }
    return result;
}

AdminResult DropTable(db::Session& session, const QString& table)
{
    AdminResult result;
    const db::SqlText drop = db::Format(session, QStringLiteral(" DROP TABLE IF EXISTS %s,%s "),
                                        {db::SqlArg::Ident(table), db::SqlArg::Ident(db::TypeTableName(table))});
    // Exactly this spelling: the server would match 表_ABC as well as 表_abc.
    const db::SqlText unlist = db::Format(session, QStringLiteral(" DELETE FROM tablename where name='%s' COLLATE gbk_bin"),
                                          {db::SqlArg::Value(table)});
    if (!drop.Ok() || !unlist.Ok()) {
        result.messages << (drop.Ok() ? unlist.Error() : drop.Error());
        return result;
    }
    if (!session.BoundLockWaits()) {
        result.messages << session.ErrorText();
        return result;
    }
    // DROP TABLE commits by itself and cannot share a transaction with the stamp. So: first
    // the table's stamp says it is being dropped (reports stop at it, and the name stays
    // claimed, so nobody can make it anew meanwhile); then the tables go; then the listing and
    // the stamps, in one transaction. A desk that dies between the steps leaves a name the
    // table dialog can clear.
    bool listed = true;
    StampedUnit stamps(table);
    // Where history is kept the tables go to the bin instead of being dropped; a table that has
    // lost its type table could not be restored from there and is dropped.
    QStringList existing;
    const bool binned = history::HistoryKept(session) &&
                        ExactExistingTables(session, {table, db::TypeTableName(table)}, existing) &&
                        existing.size() == 2;
    db::RetryPolicy policy;
    policy.readCommitted = true;
    policy.checkLostCommit = [&](db::Session& s) { return stamps.Check(s, false); };
    db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        listed = true;
        if (!stamps.Take(s, false))
            return false;
        // A name hidden or dropped by another administrator meanwhile: its tables stay.
        const int count = CountName(s, NameListKind::Listed, table);
        if (count < 0)
            return false;
        if (count != 1) {
            listed = false;
            return false;
        }
        return stamps.Write(s, db::stampop::kDropping);
    }, policy);
    const auto failed = [&](db::TransactionOutcome how, const QString& done) {
        if (!listed)
            result.messages << NotInListText(table);
        else if (stamps.superseded)
            result.messages << SupersededText(table, stamps.standing, done);
        else if (db::IsLockWaitTimeout(session.ErrorNumber()))
            result.messages << db::BusyText() << QStringLiteral("表\"%1\"未删除.").arg(table);
        else if (how == db::TransactionOutcome::OutcomeUnknown)
            result.messages << session.ErrorText() << UnknownOutcomeText(table, done);
        else
            result.messages << session.ErrorText();
        return result;
    };
    if (outcome != db::TransactionOutcome::Committed)
        return failed(outcome, QStringLiteral("删除"));

    // The name is this unit's now: dropping again what may already be gone harms nobody.
    QStringList binMessages;
    bool dropped = false;
    if (binned) {
        dropped = MoveToBin(session, table, binMessages);
    } else {
        dropped = session.Execute(drop);
        if (!dropped && db::IsRetryableError(session.ErrorNumber()) && session.Ping())
            dropped = session.Execute(drop);
    }
    if (!dropped) {
        const QString why = binned ? binMessages.join(u'\n') : session.ErrorText();
        const bool busy = db::IsLockWaitTimeout(session.ErrorNumber());
        // Nothing was dropped (a DROP of several tables waits for all of them first): the
        // table is usable again.
        if (busy) {
            db::RunTransaction(session, [&](db::Session& s) {
                return stamps.Found().found ? db::WriteTableStamp(s, table, qPrintable(stamps.Found().op),
                                                                  db::NewStampToken(), stamps.Found().rowCount)
                                            : db::RemoveStamps(s, table);
            });
            result.messages << db::BusyText() << QStringLiteral("表\"%1\"未删除.").arg(table);
        } else {
            result.messages << why << QStringLiteral("表\"%1\"未能删除,可在创建表对话框中清理未完成的表名.").arg(table);
        }
        return result;
    }

    db::RetryPolicy last;
    last.checkLostCommit = [&](db::Session& s) {
        db::Stamp now;
        const int count = CountName(s, NameListKind::Listed, table);
        if (count < 0 || !db::ReadTableStamp(s, table, db::StampLock::None, now))
            return db::CommitCheck::Unknown;
        if (count == 0 && !now.found)
            return db::CommitCheck::Applied;
        return now.found && now.token == stamps.Token() ? db::CommitCheck::NotApplied : db::CommitCheck::Unknown;
    };
    outcome = db::RunTransaction(session, [&](db::Session& s) {
        db::Stamp now;
        if (!db::ReadTableStamp(s, table, db::StampLock::Update, now))
            return s.ErrorNumber() == 1146 && s.Execute(unlist);  // a database without stamps
        if (!now.found || now.token != stamps.Token())
            return false;  // cannot be: the name was claimed by this unit
        return s.Execute(unlist) && db::RemoveStamps(s, table);
    }, last);
    if (outcome != db::TransactionOutcome::Committed)
        return failed(outcome, QStringLiteral("删除"));
    result.ok = true;
    RevokeTableRights(session, table, result.messages);
    result.messages << binMessages;
    // The same words with or without the bin: the table dialog's 回收站 lists what it holds.
    result.messages << QStringLiteral("删除表成功.");
    return result;
}

AdminResult EmptyTable(db::Session& session, const QString& table)
{
    AdminResult result;
    // A DELETE in a transaction, not TRUNCATE: it can be settled with the table's stamp, and it
    // waits (within the bound) for reports under way instead of breaking into them.
    const db::SqlText wipe = db::Format(session, QStringLiteral("DELETE FROM %s"), {db::SqlArg::Ident(table)});
    if (!wipe.Ok()) {
        result.messages << wipe.Error();
        return result;
    }
    if (!session.BoundLockWaits()) {
        result.messages << session.ErrorText();
        return result;
    }
    // Where history is kept every school's rows are recorded in the same transaction, so that
    // they can be restored from the history.
    const bool recorded = history::HistoryKept(session);
    const QString database = recorded ? history::SessionHistoryDatabase(session) : QString();
    StampedUnit stamps(table);
    quint64 deleted = 0;
    db::RetryPolicy policy;
    policy.readCommitted = true;
    policy.checkLostCommit = [&](db::Session& s) { return stamps.Check(s, true); };
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        if (!stamps.Take(s, true))
            return false;
        if (recorded && !s.Execute(history::BeginStatement(s, database, table, QString(), QString(),
                                                           history::ChangeKind::Empty, stamps.Token())))
            return false;
        if (!s.Execute(wipe))
            return false;
        deleted = s.AffectedRows();
        if (recorded && !s.Execute(history::EndStatement(s, database)))
            return false;
        return stamps.Write(s, db::stampop::kEmpty, static_cast<qint64>(deleted));
    }, policy);
    if (outcome == db::TransactionOutcome::Committed) {
        result.ok = true;
        result.messages << QStringLiteral("清空表成功.");
    } else if (stamps.superseded) {
        result.messages << SupersededText(table, stamps.standing, QStringLiteral("清空"));
    } else if (db::IsLockWaitTimeout(session.ErrorNumber())) {
        result.messages << db::BusyText() << QStringLiteral("表\"%1\"中的数据未作任何改动.").arg(table);
    } else {
        result.messages << session.ErrorText();
        if (outcome == db::TransactionOutcome::OutcomeUnknown)
            result.messages << UnknownOutcomeText(table, QStringLiteral("清空"));
    }
    return result;
}

}  // namespace admin
