/*
 * Gives the school and township accounts access to a data table after it is created and takes that
 * access away when the table is dropped. Each public function first calls a server routine through
 * RunViewRoutine, and success ends it there. Only when the routine does not exist does it read the
 * lower accounts and grant or revoke the two Rights from RightsOn for each one. GrantNewTable
 * drops the table again when granting fails.
 */
#include "admin/core/TableGrants.h"

#include <mysqld_error.h>

#include "admin/core/TableAdmin.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"

namespace admin {

namespace {

struct Account {
    QString user;
    QString host;
};

struct LowerAccounts {
    bool ok = false;
    QString error;
    QList<Account> accounts;  // none where the setup was not run
};

LowerAccounts ReadLowerAccounts(db::Session& session)
{
    LowerAccounts out;
    db::Result result = session.Query(QStringLiteral(
        "SELECT user_name,host_name FROM tarnwell_accounts WHERE kind IN ('reporting','township')"));
    if (!result.IsValid()) {
        // ER_NO_SUCH_TABLE means tarnwell_accounts is absent: ok with no accounts, so nothing is
        // granted or revoked.
        out.ok = session.ErrorNumber() == ER_NO_SUCH_TABLE;
        out.error = session.ErrorText();
        return out;
    }
    while (result.Next())
        out.accounts.append({result.Value(0), result.Value(1)});
    out.ok = true;
    return out;
}

// The data table's rights and its type table's, in the order they are granted.
struct Right {
    QString privileges;
    QString table;
};

QList<Right> RightsOn(const QString& table)
{
    // The data table gets SELECT,INSERT,DELETE and its type table SELECT only: for t, the second
    // right is on TypeTableName(t).
    return {{QStringLiteral("SELECT,INSERT,DELETE"), table},
            {QStringLiteral("SELECT"), db::TypeTableName(table)}};
}

db::SqlText Statement(db::Session& session, const QString& verb, const Right& right, const QString& direction,
                      const Account& account)
{
    db::SqlText sql(session);
    // Builds "<verb> <privileges> ON <table> <direction> '<user>'@'<host>'", with the table
    // through Ident and the user and host through Value inside literal quotes.
    sql.Fixed(verb + u' ' + right.privileges + QStringLiteral(" ON ")).Ident(right.table);
    sql.Fixed(u' ' + direction + QStringLiteral(" '")).Value(account.user).Fixed(QStringLiteral("'@'"));
    sql.Value(account.host).Fixed(QStringLiteral("'"));
    return sql;
}

enum class Views { Made, NoRoutine, Failed };

// Where every unit has its own account, the server's routine makes (or removes) the views the
// schools and townships reach the table through; a server without it has the older accounts.
Views RunViewRoutine(db::Session& session, const QString& routine, const QString& table)
{
    db::SqlText sql(session);
    // The table name is bound to the "?" parameter rather than written into the text.
    sql.Fixed(QStringLiteral("CALL ")).Ident(routine).Fixed(QStringLiteral("(?)"));
    if (session.ExecuteBound(sql, {table}))
        return Views::Made;
    return session.ErrorNumber() == ER_SP_DOES_NOT_EXIST ? Views::NoRoutine : Views::Failed;
}

}  // namespace

bool RevokeTableRights(db::Session& session, const QString& table, QStringList& messages)
{
    switch (RunViewRoutine(session, QStringLiteral("tarnwell_drop_table_views"), table)) {
    case Views::Made:
        return true;
    case Views::Failed:
        messages << session.ErrorText();
        return false;
    case Views::NoRoutine:
        break;
    }
    const LowerAccounts lower = ReadLowerAccounts(session);
    if (!lower.ok) {
        messages << lower.error;
        return false;
    }
    bool ok = true;
    // A revoke failing with ER_NONEXISTING_TABLE_GRANT is skipped. Other failures are collected
    // while the loop goes on, so every account gets its attempt.
    for (const Account& account : lower.accounts) {
        for (const Right& right : RightsOn(table)) {
            if (!session.Execute(
                    Statement(session, QStringLiteral("REVOKE"), right, QStringLiteral("FROM"), account)) &&
                session.ErrorNumber() != ER_NONEXISTING_TABLE_GRANT) {
                messages << session.ErrorText();
                ok = false;
            }
        }
    }
    return ok;
}

bool GrantNewTable(db::Session& session, const QString& table, QStringList& messages)
{
    QString error;
    bool ok = true;
    LowerAccounts lower;
    switch (RunViewRoutine(session, QStringLiteral("tarnwell_table_views"), table)) {
    case Views::Made:
        return true;
    case Views::Failed:
        error = session.ErrorText();
        ok = false;
        break;
    case Views::NoRoutine:
        lower = ReadLowerAccounts(session);
        error = lower.error;
        ok = lower.ok;
        break;
    }
    // Once ok is false no further GRANT is sent; after Failed, lower is empty and the loop does
    // nothing.
    for (const Account& account : lower.accounts) {
        for (const Right& right : RightsOn(table)) {
            if (ok && !session.Execute(Statement(session, QStringLiteral("GRANT"), right,
                                                 QStringLiteral("TO"), account))) {
                error = session.ErrorText();
                ok = false;
            }
        }
    }
    if (ok)
        return true;
    messages << error;
    // Without the rights only the county could use the table: the creation is taken back.
    const AdminResult dropped = DropTable(session, table);
    if (dropped.ok)
        messages << QStringLiteral(
            "学校和乡镇的数据库账号未能获得此表的权限,已删除本次创建的表,数据库保持创建前的状态.");
    else
        messages << QStringLiteral("学校和乡镇的数据库账号未能获得此表的权限,本次创建的表未能删除:%1")
                        .arg(dropped.messages.join(u'\n'));
    return false;
}

}  // namespace admin
