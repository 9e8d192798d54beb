#include "admin/core/TableAdmin.h"

#include "admin/core/TableBin.h"
#include "admin/core/TableGrants.h"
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
        if (!ExactExistingTables(s, tables, before))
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
        return true;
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
    if (created.isEmpty())
        return result;
    db::SqlText drop(session);
    drop.Fixed(QStringLiteral("DROP TABLE "));
    for (int i = 0; i < created.size(); ++i) {
        if (i)
            drop.Fixed(QStringLiteral(","));
        drop.Ident(created.at(i));
    }
    if (session.Execute(drop))
        result.messages << QStringLiteral("创建表失败,已删除本次创建的表,数据库保持创建前的状态.");
    else
        result.messages << QStringLiteral("创建表失败,本次创建的表未能删除:%1").arg(session.ErrorText());
    return result;
}

TableTypes ReadTableTypes(db::Session& session, const QString& table)
{
    TableTypes types;
    db::Result result = session.Query(db::Format(session, QStringLiteral("select * from %s%s  limit 1"),
                                                 {db::SqlArg::Ident(table), db::SqlArg::Ident(db::kTypeTableSuffix)}));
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
    const QStringList tables{table, db::TypeTableName(table)};
    const db::SqlText drop = db::Format(session, QStringLiteral(" DROP TABLE %s,%s%s "),
                                        {db::SqlArg::Ident(table), db::SqlArg::Ident(table),
                                         db::SqlArg::Ident(db::kTypeTableSuffix)});
    // Exactly this spelling: the server would match 表_ABC as well as 表_abc.
    const db::SqlText unlist = db::Format(session, QStringLiteral(" DELETE FROM tablename where name='%s' COLLATE gbk_bin"),
                                          {db::SqlArg::Value(table)});
    if (!drop.Ok() || !unlist.Ok()) {
        result.messages << (drop.Ok() ? unlist.Error() : drop.Error());
        return result;
    }
    bool listed = true;
    int runs = 0;
    // Where history is kept the tables go to the bin instead of being dropped; the unit below
    // then only takes the listing away.
    bool binned = false;
    if (history::HistoryKept(session)) {
        if (CountName(session, NameListKind::Listed, table) != 1) {
            result.messages << NotInListText(table);
            return result;
        }
        if (!MoveToBin(session, table, result.messages))
            return result;
        binned = true;
    }
    db::RetryPolicy policy;
    policy.checkLostCommit = [&](db::Session& s) {
        const int count = CountName(s, NameListKind::Listed, table);
        QStringList existing;
        if (count == 1)
            return db::CommitCheck::NotApplied;
        if (count == 0 && ExactExistingTables(s, tables, existing) && existing.isEmpty())
            return db::CommitCheck::Applied;
        return db::CommitCheck::Unknown;
    };
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        result.messages.clear();  // a rerun reports only itself
        listed = true;
        ++runs;
        // A name hidden or dropped by another administrator meanwhile: its tables stay.
        const int count = CountName(s, NameListKind::Listed, table);
        if (count < 0) {
            result.messages << s.ErrorText();
            return false;
        }
        if (count != 1) {
            listed = false;
            return false;
        }
        if (!binned && !s.Execute(drop)) {
            const QString complaint = s.ErrorText();
            // The server drops what exists and complains about the rest; once neither table is
            // left the listing must go too, or the name could never be removed. A rerun finds
            // the tables its first run dropped gone: that is no news to the administrator.
            QStringList existing;
            const bool gone = ExactExistingTables(s, tables, existing) && existing.isEmpty();
            if (runs == 1 || !gone)
                result.messages << complaint;
            if (!gone)
                return false;
        }
        if (!s.Execute(unlist)) {
            result.messages << s.ErrorText();
            return false;
        }
        if (s.AffectedRows() != 1) {
            listed = false;
            return false;
        }
        return true;
    }, policy);
    if (outcome == db::TransactionOutcome::Committed) {
        result.ok = true;
        RevokeTableRights(session, table, result.messages);
        result.messages << (binned ? QStringLiteral("删除表成功,表已移入回收站,%1天内可以恢复.").arg(BinDays(session))
                                   : QStringLiteral("删除表成功."));
    } else if (!listed) {
        result.messages << NotInListText(table);
    } else if (outcome == db::TransactionOutcome::OutcomeUnknown) {
        result.messages << session.ErrorText() << UnknownOutcomeText(table, QStringLiteral("删除"));
    } else if (outcome == db::TransactionOutcome::CommitFailed || result.messages.isEmpty()) {
        result.messages << session.ErrorText();
    }
    return result;
}

namespace {

// Emptying where history is kept: every school's rows are recorded and removed in one
// transaction, so that they can be restored from the history.
AdminResult EmptyTableRecorded(db::Session& session, const QString& table)
{
    AdminResult result;
    const QString database = history::SessionHistoryDatabase(session);
    const db::SqlText begin =
        history::BeginStatement(session, database, table, QString(), QString(), history::ChangeKind::Empty, QString());
    const db::SqlText remove = db::Format(session, QStringLiteral("DELETE FROM %s"), {db::SqlArg::Ident(table)});
    const db::SqlText end = history::EndStatement(session, database);
    if (!begin.Ok() || !remove.Ok()) {
        result.messages << (begin.Ok() ? remove.Error() : begin.Error());
        return result;
    }
    // Emptying twice empties once: a rerun is harmless.
    const db::TransactionOutcome outcome = db::RunTransaction(
        session, [&](db::Session& s) { return s.Execute(begin) && s.Execute(remove) && s.Execute(end); });
    if (outcome == db::TransactionOutcome::Committed) {
        result.ok = true;
        result.messages << QStringLiteral("清空表成功.");
    } else {
        result.messages << session.ErrorText();
        if (outcome == db::TransactionOutcome::OutcomeUnknown)
            result.messages << UnknownOutcomeText(table, QStringLiteral("清空"));
    }
    return result;
}

}  // namespace

AdminResult EmptyTable(db::Session& session, const QString& table)
{
    if (history::HistoryKept(session))
        return EmptyTableRecorded(session, table);
    AdminResult result;
    const db::SqlText truncate = db::Format(session, QStringLiteral(" TRUNCATE TABLE %s "), {db::SqlArg::Ident(table)});
    if (!truncate.Ok()) {
        result.messages << truncate.Error();
        return result;
    }
    bool done = session.Execute(truncate);
    if (!done && db::IsLostConnection(session.ErrorNumber())) {
        // TRUNCATE commits by itself: the server may have emptied the table before the answer
        // was lost. What the table holds now says it; if rows are left it is emptied once more.
        const QString lost = session.ErrorText();
        const db::SqlText count = db::Format(session, QStringLiteral("SELECT COUNT(*) FROM %s"), {db::SqlArg::Ident(table)});
        db::Result rows;
        if (session.Ping())
            rows = session.Query(count);
        if (!rows.Next()) {
            result.messages << lost << UnknownOutcomeText(table, QStringLiteral("清空"));
            return result;
        }
        done = rows.Value(0) == QStringLiteral("0") || session.Execute(truncate);
    }
    if (done) {
        result.ok = true;
        result.messages << QStringLiteral("清空表成功.");
    } else {
        result.messages << session.ErrorText();
    }
    return result;
}

}  // namespace admin
