#include "admin/core/Accounts.h"

#include "db/Session.h"
#include "db/SqlText.h"

namespace admin {

using db::SqlArg;

QString AccountScope::Table() const
{
    return schools ? QStringLiteral("school_account") : QStringLiteral("tows_account");
}

AccountLoad LoadAccounts(db::Session& session, const AccountScope& scope)
{
    AccountLoad load;
    db::Result r = scope.schools
                       ? session.Query(db::Format(
                             session, QStringLiteral("select account,password from %s where townsname='%s'"),
                             {SqlArg::Ident(scope.Table()), SqlArg::Value(scope.town)}))
                       : session.Query(db::Format(session, QStringLiteral("select account,password from %s "),
                                                  {SqlArg::Ident(scope.Table())}));
    if (!r.IsValid()) {
        load.error = session.ErrorText();
        return load;
    }
    while (r.Next())
        load.rows.append({r.Value(0), r.Value(1)});
    load.ok = true;
    return load;
}

QStringList MissingUnits(const QStringList& loadedNames, const QStringList& gridNames)
{
    QStringList missing;
    for (const QString& name : loadedNames) {
        bool held = false;
        for (const QString& g : gridNames) {
            if (!g.isEmpty() && g == name) {
                held = true;
                break;
            }
        }
        if (!held)
            missing << name;
    }
    return missing;
}

QString ChangedUnitsQuestion(const QStringList& missingUnits)
{
    QString names;
    for (const QString& n : missingUnits)
        names += QLatin1Char(' ') + n;
    return QStringLiteral("单位名称:%1 发生变更或删除,其已报数据将会消失,点\"是\"继续/\"否\"取消操作。")
        .arg(names);
}

QString ChangedUnitsCaption()
{
    return QStringLiteral("小心提示");
}

QString RepeatedPasswordLines(const QList<AccountRow>& rows)
{
    QString text;
    for (qsizetype m = 0; m < rows.size(); ++m) {
        if (rows.at(m).password.isEmpty())
            continue;
        for (qsizetype o = m + 1; o < rows.size(); ++o) {
            if (rows.at(o).password == rows.at(m).password)
                text += QStringLiteral("%1行 %2行密码重复\r\n").arg(m + 1).arg(o + 1);
        }
    }
    return text;
}

QString MissingPasswordLines(const QList<AccountRow>& rows)
{
    QString text;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).name.isEmpty() && rows.at(i).password.isEmpty())
            text += QStringLiteral("%1行 %2 没有密码\r\n").arg(i + 1).arg(rows.at(i).name);
    }
    return text;
}

QString NotLoadedText()
{
    return QStringLiteral("用户账号未能加载,不能保存修改.");
}

QString RewriteDuplicateEntry(const QString& serverText)
{
    QString text = serverText;
    text.remove(QStringLiteral("Duplicate entry"));
    text.replace(QStringLiteral("for key 'PRIMARY'"), QStringLiteral(" 与其它单位重复"));
    text.replace(QStringLiteral(" for key 'password'"), QStringLiteral(" 与其它单位重复"));
    return text;
}

AccountSave SaveAccounts(db::Session& session, const AccountScope& scope, const QList<AccountRow>& rows)
{
    AccountSave save;
    QString message;
    bool ran = false;
    // The unit stops at the first failed statement: after a deadlock the server has rolled the
    // whole transaction back, and going on would write the remaining rows on their own.
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        ran = true;
        // A run that is retried starts afresh: only the last run's messages are shown.
        save.messages.clear();
        message.clear();
        const bool deleted =
            scope.schools
                ? s.Execute(db::Format(s, QStringLiteral("delete from %s where  townsname='%s'"),
                                       {SqlArg::Ident(scope.Table()), SqlArg::Value(scope.town)}))
                : s.Execute(db::Format(s, QStringLiteral("delete from %s"), {SqlArg::Ident(scope.Table())}));
        if (!deleted) {
            save.messages << s.ErrorText();
            return false;
        }
        for (const AccountRow& row : rows) {
            if (row.name.isEmpty() || row.password.isEmpty())
                continue;
            const bool inserted =
                scope.schools ? s.Execute(db::Format(
                                    s,
                                    QStringLiteral(
                                        "INSERT INTO %s (townsname,account,password) VALUES('%s','%s','%s')"),
                                    {SqlArg::Ident(scope.Table()), SqlArg::Value(scope.town),
                                     SqlArg::Value(row.name), SqlArg::Value(row.password)}))
                              : s.Execute(db::Format(
                                    s, QStringLiteral("INSERT INTO %s (account,password) VALUES('%s','%s')"),
                                    {SqlArg::Ident(scope.Table()), SqlArg::Value(row.name),
                                     SqlArg::Value(row.password)}));
            if (inserted)
                continue;
            message = s.ErrorText();
            if (message.contains(QStringLiteral("Duplicate entry")))
                message = RewriteDuplicateEntry(message);
            return false;
        }
        return true;
    });
    switch (outcome) {
    case db::TransactionOutcome::Committed:
        save.committed = true;
        save.messages << QStringLiteral("更新完成.");
        break;
    case db::TransactionOutcome::CommitFailed:
        save.messages << session.ErrorText() + QStringLiteral(",此次操作失败!");
        break;
    case db::TransactionOutcome::OutcomeUnknown:
        save.messages << UnknownOutcomeText(session.ErrorText());
        break;
    case db::TransactionOutcome::RolledBack:
        // Not even autocommit could be switched off: the session's text tells why.
        if (!ran)
            message = session.ErrorText();
        save.messages << message + QStringLiteral(",此次操作失败!");
        break;
    }
    return save;
}

QString UnknownOutcomeText(const QString& serverText)
{
    return QStringLiteral("保存时数据库连接中断(%1),无法确认修改是否已保存,请重新打开用户管理核对.")
        .arg(serverText);
}

}  // namespace admin
