#include "admin/core/TableAdmin.h"

#include "admin/core/TableGrants.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"

namespace admin {

namespace {

// How many of `tables` exist in the session's database.
int ExistingTables(db::Session& session, const QStringList& tables)
{
    db::SqlText sql(session);
    sql.Fixed(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME IN ("));
    for (int i = 0; i < tables.size(); ++i)
        sql.Append(db::Format(session, i ? QStringLiteral(",'%s'") : QStringLiteral("'%s'"),
                              {db::SqlArg::Value(tables.at(i))}));
    sql.Fixed(QStringLiteral(")"));
    db::Result result = session.Query(sql);
    return result.Next() ? result.Value(0).toInt() : -1;
}

}  // namespace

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
    for (const db::SqlText& sql : statements) {
        if (!sql.Ok()) {
            result.messages << sql.Error();
            return result;
        }
    }
    QStringList created;
    // CREATE TABLE commits by itself, so a rerun would only meet the tables of the first run:
    // a failure is cleaned up below instead of being retried.
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        if (!s.Execute(statements[0]))
            return false;
        created << def.table;
        notify(CreateStep::DataTableCreated);
        if (!s.Execute(statements[1]))
            return false;
        created << db::TypeTableName(def.table);
        notify(CreateStep::TypeTableCreated);
        if (!s.Execute(statements[2]))
            return false;
        notify(CreateStep::TypesInserted);
        if (!s.Execute(statements[3]))
            return false;
        notify(CreateStep::Listed);
        return true;
    }, db::RetryPolicy::Once());
    if (outcome == db::TransactionOutcome::Committed) {
        if (!GrantNewTable(session, def.table, result.messages))
            return result;
        result.ok = true;
        result.messages << QStringLiteral("创建表成功.");
        return result;
    }
    result.messages << session.ErrorText();
    if (created.isEmpty())
        return result;
    // The tables were committed by their CREATE: take them away again. A lost connection has
    // been given up by the transaction; the reconnecting ping brings a fresh one.
    session.Ping();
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
    }
    return result;
}

AdminResult DropTable(db::Session& session, const QString& table)
{
    AdminResult result;
    const QString typeTable = db::TypeTableName(table);
    const db::SqlText drop = db::Format(session, QStringLiteral(" DROP TABLE %s,%s%s "),
                                        {db::SqlArg::Ident(table), db::SqlArg::Ident(table),
                                         db::SqlArg::Ident(db::kTypeTableSuffix)});
    const db::SqlText unlist = db::Format(session, QStringLiteral(" DELETE FROM tablename where name='%s'"),
                                          {db::SqlArg::Value(table)});
    if (!drop.Ok() || !unlist.Ok()) {
        result.messages << (drop.Ok() ? unlist.Error() : drop.Error());
        return result;
    }
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        result.messages.clear();  // a rerun reports only itself
        if (!s.Execute(drop)) {
            result.messages << s.ErrorText();
            // The server drops what exists and complains about the rest; once neither table is
            // left the listing must go too, or the name could never be removed.
            if (ExistingTables(s, {table, typeTable}) != 0)
                return false;
        }
        if (!s.Execute(unlist)) {
            result.messages << s.ErrorText();
            return false;
        }
        return true;
    });
    if (outcome == db::TransactionOutcome::Committed) {
        result.ok = true;
        RevokeTableRights(session, table, result.messages);
        result.messages << QStringLiteral("删除表成功.");
    } else if (outcome == db::TransactionOutcome::CommitFailed) {
        result.messages << session.ErrorText();
    }
    return result;
}

AdminResult EmptyTable(db::Session& session, const QString& table)
{
    AdminResult result;
    if (session.Execute(db::Format(session, QStringLiteral(" TRUNCATE TABLE %s "), {db::SqlArg::Ident(table)}))) {
        result.ok = true;
        result.messages << QStringLiteral("清空表成功.");
    } else {
        result.messages << session.ErrorText();
    }
    return result;
}

}  // namespace admin
