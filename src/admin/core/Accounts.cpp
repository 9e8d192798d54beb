/*
 * Reads, checks and saves the accounts of one administrator's scope. LoadAccounts reads the rows,
 * and the grid helpers turn duplicate or incomplete grid rows into message lines. PlanChanges
 * compares the loaded rows with the grid and orders the resulting changes. PreviewSave and
 * SaveAccounts each read the database again and sort every change with CheckChange into due, done
 * or conflict; only due changes run. SaveAccounts runs them either in one locked transaction on
 * the account table, or through the server routines one change at a time, reading again before
 * each attempt.
 */
#include "admin/core/Accounts.h"

#include <QSet>

#include "db/Session.h"
#include "db/Transaction.h"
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
    // Only the township scope filters by townsname; the county administrator reads the whole
    // table. The town is formatted as a value inside the quotes the text supplies.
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
    // Column 0 is the unit name and column 1 the password, kept in the order the server returned
    // them.
    while (r.Next())
        load.rows.append({r.Value(0), r.Value(1)});
    load.ok = true;
    return load;
}

// Compares every pair, so a name loaded twice is listed twice. Example: loaded {甲, 乙} with grid
// {甲, ""} gives {乙}.
QStringList MissingUnits(const QStringList& loadedNames, const QStringList& gridNames)
{
    QStringList missing;
    for (const QString& name : loadedNames) {
        bool held = false;
        for (const QString& g : gridNames) {
            // Because empty grid names are skipped, an empty loaded name always counts as missing.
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
    // Every pair is reported once with rows counted from 1. Three rows sharing one password give
    // three lines: 1-2, 1-3 and 2-3.
    for (qsizetype m = 0; m < rows.size(); ++m) {
        if (rows.at(m).password.isEmpty())
            continue;
        for (qsizetype o = m + 1; o < rows.size(); ++o) {
            // The comparison is exact and case-sensitive. An empty password at o cannot match
            // because m's password is non-empty.
            if (rows.at(o).password == rows.at(m).password)
                text += QStringLiteral("%1行 %2行密码重复\r\n").arg(m + 1).arg(o + 1);
        }
    }
    return text;
}

QString RepeatedNameLines(const QList<AccountRow>& rows)
{
    QString text;
    for (qsizetype m = 0; m < rows.size(); ++m) {
        if (rows.at(m).name.isEmpty())
            continue;
        for (qsizetype o = m + 1; o < rows.size(); ++o) {
            if (rows.at(o).name == rows.at(m).name)
                text += QStringLiteral("%1行 %2行单位名称重复\r\n").arg(m + 1).arg(o + 1);
        }
    }
    return text;
}

QString MissingPasswordLines(const QList<AccountRow>& rows)
{
    QString text;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A row with neither a name nor a password is ignored. Only a name without a password is
        // reported.
        if (!rows.at(i).name.isEmpty() && rows.at(i).password.isEmpty())
            text += QStringLiteral("%1行 %2 没有密码\r\n").arg(i + 1).arg(rows.at(i).name);
    }
    return text;
}

QString NotLoadedText()
{
    return QStringLiteral("用户账号未能加载,不能保存修改.");
}

// Example: "Duplicate entry 'x' for key 'password'" becomes " 'x' 与其它单位重复". For PRIMARY, the space
// before "for" survives, so the result has two spaces before 与.
QString RewriteDuplicateEntry(const QString& serverText)
{
    QString text = serverText;
    text.remove(QStringLiteral("Duplicate entry"));
    text.replace(QStringLiteral("for key 'PRIMARY'"), QStringLiteral(" 与其它单位重复"));
    text.replace(QStringLiteral(" for key 'password'"), QStringLiteral(" 与其它单位重复"));
    return text;
}

// Worked case: loaded {甲:a, 乙:b} and grid {甲:c, 丙:b, 丁:d} give Password 甲 a→c, Rename 乙→丙 (丙 is
// new and holds b), and Add 丁. After the reordering at the end, the list is Rename, Password, Add.
QList<AccountChange> PlanChanges(const QList<AccountRow>& loaded, const QList<AccountRow>& grid)
{
    QList<AccountRow> kept;  // grid rows that count: a name and a password
    for (const AccountRow& row : grid)
        if (!row.name.isEmpty() && !row.password.isEmpty())
            kept << row;
    // Returns the first row with that name. The pointers stay valid because `kept` and `loaded`
    // are not modified after this point.
    auto findName = [](const QList<AccountRow>& rows, const QString& name) -> const AccountRow* {
        for (const AccountRow& r : rows)
            if (r.name == name)
                return &r;
        return nullptr;
    };
    QList<AccountChange> removals, renames, passwords, additions;
    QSet<QString> renamedTo;
    for (const AccountRow& was : loaded) {
        if (const AccountRow* now = findName(kept, was.name)) {
            // An unchanged row yields no change at all.
            if (now->password != was.password)
                passwords.append({AccountChange::Password, was.name, {}, was.password, now->password});
            continue;
        }
        // The name went: renamed where a new name holds its password, removed otherwise.
        const AccountRow* to = nullptr;
        for (const AccountRow& r : kept)
            if (r.password == was.password && !findName(loaded, r.name) && !renamedTo.contains(r.name)) {
                to = &r;
                break;
            }
        if (to) {
            renamedTo.insert(to->name);
            renames.append({AccountChange::Rename, was.name, to->name, was.password, was.password});
        } else {
            removals.append({AccountChange::Remove, was.name, {}, was.password, {}});
        }
    }
    // New names that became rename targets are not added again.
    for (const AccountRow& row : kept)
        if (!findName(loaded, row.name) && !renamedTo.contains(row.name))
            additions.append({AccountChange::Add, row.name, {}, {}, row.password});
    return removals + renames + passwords + additions;
}

// Because the loop does not break, `held` and `target` end up as the last row with each name.
// Example for Password (loaded a, new c): current a gives Due, current c gives Done, and any other
// password or a missing unit gives Conflict.
ChangeState CheckChange(const AccountChange& change, const QList<AccountRow>& current)
{
    const AccountRow* held = nullptr;
    const AccountRow* target = nullptr;
    for (const AccountRow& r : current) {
        if (r.name == change.name)
            held = &r;
        if (change.kind == AccountChange::Rename && r.name == change.newName)
            target = &r;
    }
    switch (change.kind) {
    case AccountChange::Add:
        if (!held)
            return ChangeState::Due;
        return held->password == change.password ? ChangeState::Done : ChangeState::Conflict;
    case AccountChange::Rename:
        // A rename is Due only while the old name still has its loaded password and the new name
        // is free. It is Done when the old name is gone and the new name carries that password.
        if (held && held->password == change.loadedPassword && !target)
            return ChangeState::Due;
        if (!held && target && target->password == change.loadedPassword)
            return ChangeState::Done;
        return ChangeState::Conflict;
    case AccountChange::Password:
        if (held && held->password == change.loadedPassword)
            return ChangeState::Due;
        return held && held->password == change.password ? ChangeState::Done : ChangeState::Conflict;
    case AccountChange::Remove:
        // A removal whose unit is already gone counts as Done, whoever removed it.
        if (!held)
            return ChangeState::Done;
        return held->password == change.loadedPassword ? ChangeState::Due : ChangeState::Conflict;
    }
    // Reached only for a kind value outside the enum.
    return ChangeState::Conflict;
}

QString ChangeLabel(const AccountChange& change)
{
    return change.kind == AccountChange::Rename ? change.name + QStringLiteral("->") + change.newName : change.name;
}

SavePreview PreviewSave(db::Session& session, const AccountScope& scope, const QList<AccountChange>& changes)
{
    SavePreview preview;
    // Reads the database on the same session rather than trusting the rows loaded when the dialog
    // opened.
    const AccountLoad current = LoadAccounts(session, scope);
    if (!current.ok) {
        preview.error = current.error;
        return preview;
    }
    for (const AccountChange& change : changes) {
        switch (CheckChange(change, current.rows)) {
        case ChangeState::Due:
            preview.due << change;
            // Done changes drop out silently. Due renames and removals add their old names to
            // `vanishing`, because those names will no longer exist after the save.
            if (change.kind == AccountChange::Rename || change.kind == AccountChange::Remove)
                preview.vanishing << change.name;
            break;
        case ChangeState::Done:
            break;
        case ChangeState::Conflict:
            preview.conflicts << ChangeLabel(change);
            break;
        }
    }
    preview.ok = true;
    return preview;
}

QString ConflictQuestion(const QStringList& units)
{
    // The units are joined by spaces with one leading space, the same format as
    // ChangedUnitsQuestion.
    return QStringLiteral("单位:%1 在此窗口打开后已被其他用户修改或添加,将保留其他用户的修改,不保存此窗口对它们的修改.\n"
                          "点\"是\"保存其余修改/\"否\"取消操作。")
        .arg(QLatin1Char(' ') + units.join(QLatin1Char(' ')));
}

namespace {

QString ConflictText(const QStringList& units)
{
    return QStringLiteral("单位:%1 已被其他用户修改,未保存此窗口对它们的修改,请重新打开用户管理核对.")
        .arg(QLatin1Char(' ') + units.join(QLatin1Char(' ')));
}

// Applies a change to the rows held, as the database will hold them after it.
void ApplyTo(const AccountChange& change, QList<AccountRow>& rows)
{
    // Only the first row with the change's name is changed. Updating the rows lets later changes
    // in the same run be checked against the state this one leaves. Example: Remove 乙 followed by
    // Add 乙 sees 乙 absent, so the Add is Due. An Add whose name is already present only sets that
    // row's password.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).name != change.name)
            continue;
        if (change.kind == AccountChange::Remove)
            rows.removeAt(i);
        else if (change.kind == AccountChange::Rename)
            rows[i].name = change.newName;
        else
            rows[i].password = change.password;
        return;
    }
    if (change.kind == AccountChange::Add)
        rows.append({change.name, change.password});
}

// One change as a statement on the account table, its password a bound value.
bool RunOnTable(db::Session& s, const AccountScope& scope, const AccountChange& change)
{
    // The values bind to the ? marks in order. For schools, the town goes last to match " AND
    // townsname=?". Example: Rename gives "UPDATE school_account SET account=? WHERE account=? AND
    // townsname=?" with {newName, name, town}.
    db::SqlText sql(s);
    QStringList values;
    const QString where = scope.schools ? QStringLiteral(" WHERE account=? AND townsname=?")
                                        : QStringLiteral(" WHERE account=?");
    switch (change.kind) {
    case AccountChange::Add:
        if (scope.schools) {
            sql.Fixed(QStringLiteral("INSERT INTO ")).Ident(scope.Table()).Fixed(QStringLiteral(" (townsname,account,password) VALUES(?,?,?)"));
            values = {scope.town, change.name, change.password};
        } else {
            sql.Fixed(QStringLiteral("INSERT INTO ")).Ident(scope.Table()).Fixed(QStringLiteral(" (account,password) VALUES(?,?)"));
            values = {change.name, change.password};
        }
        break;
    case AccountChange::Rename:
        sql.Fixed(QStringLiteral("UPDATE ")).Ident(scope.Table()).Fixed(QStringLiteral(" SET account=?") + where);
        values = {change.newName, change.name};
        break;
    case AccountChange::Password:
        sql.Fixed(QStringLiteral("UPDATE ")).Ident(scope.Table()).Fixed(QStringLiteral(" SET password=?") + where);
        values = {change.password, change.name};
        break;
    case AccountChange::Remove:
        sql.Fixed(QStringLiteral("DELETE FROM ")).Ident(scope.Table()).Fixed(where);
        values = {change.name};
        break;
    }
    // Add already put the town first in its own column list, so it is excluded here.
    if (scope.schools && change.kind != AccountChange::Add)
        values << scope.town;
    return s.ExecuteBound(sql, values);
}

// One change as a call of the server's account routine, its password a bound value. The
// routine knows the caller's unit: the county names a township, a township one of its schools.
bool RunRoutine(db::Session& s, const AccountScope& scope, const AccountChange& change)
{
    db::SqlText sql(s);
    // The routine name is qualified by `base`, which is quoted as an identifier.
    sql.Fixed(QStringLiteral("CALL ")).Ident(scope.base).Fixed(QStringLiteral("."));
    switch (change.kind) {
    case AccountChange::Add:
        sql.Fixed(QStringLiteral("tarnwell_add_unit(?,?)"));
        return s.ExecuteBound(sql, {change.name, change.password});
    case AccountChange::Rename:
        sql.Fixed(QStringLiteral("tarnwell_rename_unit(?,?)"));
        return s.ExecuteBound(sql, {change.name, change.newName});
    case AccountChange::Password:
        sql.Fixed(QStringLiteral("tarnwell_set_unit_password(?,?)"));
        return s.ExecuteBound(sql, {change.name, change.password});
    case AccountChange::Remove:
        sql.Fixed(QStringLiteral("tarnwell_drop_unit(?)"));
        return s.ExecuteBound(sql, {change.name});
    }
    // Reached only for a kind value outside the enum.
    return false;
}

QString FailureText(const QString& serverText)
{
    QString message = serverText;
    // Duplicate-key texts are reworded the same way as in the transaction path.
    if (message.contains(QStringLiteral("Duplicate entry")))
        message = RewriteDuplicateEntry(message);
    return message + QStringLiteral(",此次操作失败!");
}

// With unit accounts: each change is its own call, checked against a fresh reading first.
AccountSave SaveThroughRoutines(db::Session& session, const AccountScope& scope, const QList<AccountChange>& changes,
                                const QStringList& keptBefore)
{
    AccountSave save;
    // Starts from the preview's conflicts so the final message names every unit that was kept.
    QStringList conflicts = keptBefore;
    for (const AccountChange& change : changes) {
        bool settled = false;
        // Each change gets at most four rounds. A reconnect after a failed read or a lost call
        // uses up one round.
        for (int attempt = 0; attempt < 4 && !settled; ++attempt) {
            const AccountLoad current = LoadAccounts(session, scope);
            if (!current.ok) {
                // A read that failed for a lost connection is retried after reconnecting. Any
                // other failure ends the save.
                if (db::IsLostConnection(session.ErrorNumber()) && session.Reconnect())
                    continue;
                save.messages << FailureText(current.error);
                return save;
            }
            const ChangeState state = CheckChange(change, current.rows);
            if (state == ChangeState::Conflict)
                conflicts << ChangeLabel(change);
            // Done or Conflict settles the change without calling anything.
            if (state != ChangeState::Due) {
                settled = true;
                break;
            }
            if (RunRoutine(session, scope, change)) {
                settled = true;
                break;
            }
            // The answer was lost: the next round reads whether the call landed.
            if (!(db::IsLostConnection(session.ErrorNumber()) && session.Reconnect())) {
                // Each change is its own call, so changes settled before this one stay applied,
                // while `committed` remains false.
                save.messages << FailureText(session.ErrorText());
                if (!conflicts.isEmpty())
                    save.messages.prepend(ConflictText(conflicts));
                return save;
            }
        }
        // After four rounds without a settled result, the outcome of this change is unknown and
        // the save stops here.
        if (!settled) {
            save.messages << UnknownOutcomeText(session.ErrorText());
            return save;
        }
    }
    if (!conflicts.isEmpty())
        save.messages << ConflictText(conflicts);
    // `committed` is set only after every change has settled.
    save.committed = true;
    save.messages << QStringLiteral("更新完成.");
    return save;
}

}  // namespace

AccountSave SaveAccounts(db::Session& session, const AccountScope& scope, const QList<AccountChange>& changes,
                         const QStringList& keptBefore)
{
    if (scope.unitAccounts)
        return SaveThroughRoutines(session, scope, changes, keptBefore);
    // `message` carries the failing statement's text out of the transaction; `ran` tells whether
    // the body ran at all.
    AccountSave save;
    QString message;
    QStringList conflicts;
    bool ran = false;
    // Every run reads the rows again (locked) and checks each change against them: a rerun after
    // a lost answer finds its own changes done and another desk's since then kept. The unit
    // stops at the first failed statement: after a deadlock the server has rolled the whole
    // transaction back, and going on would write the remaining rows on their own.
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        ran = true;
        // Each run starts over, so messages and conflicts left by an earlier run are cleared, and
        // `conflicts` restarts from `keptBefore` to avoid naming the same unit twice.
        save.messages.clear();
        message.clear();
        conflicts = keptBefore;
        db::SqlText read(s);
        read.Fixed(QStringLiteral("SELECT account,password FROM ")).Ident(scope.Table());
        if (scope.schools)
            read.Fixed(QStringLiteral(" WHERE townsname='")).Value(scope.town).Fixed(QStringLiteral("'"));
        // FOR UPDATE locks the rows in scope until the transaction ends, so the checks below hold
        // while the statements run.
        read.Fixed(QStringLiteral(" FOR UPDATE"));
        db::Result r = s.Query(read);
        if (!r.IsValid()) {
            save.messages << s.ErrorText();
            return false;
        }
        QList<AccountRow> current;
        while (r.Next())
            current.append({r.Value(0), r.Value(1)});
        // Drops the read's result before any change statement runs on the same session.
        r = db::Result();
        for (const AccountChange& change : changes) {
            const ChangeState state = CheckChange(change, current);
            if (state == ChangeState::Conflict)
                conflicts << ChangeLabel(change);
            if (state != ChangeState::Due)
                continue;
            if (!RunOnTable(s, scope, change)) {
                message = s.ErrorText();
                if (message.contains(QStringLiteral("Duplicate entry")))
                    message = RewriteDuplicateEntry(message);
                return false;
            }
            // Keeps `current` in step with what the statements have written so far in this run.
            ApplyTo(change, current);
        }
        return true;
    });
    switch (outcome) {
    case db::TransactionOutcome::Committed:
        save.committed = true;
        if (!conflicts.isEmpty())
            save.messages << ConflictText(conflicts);
        save.messages << QStringLiteral("更新完成.");
        break;
    case db::TransactionOutcome::CommitFailed:
        // The commit was refused, so nothing from this save stays applied.
        save.messages << session.ErrorText() + QStringLiteral(",此次操作失败!");
        break;
    case db::TransactionOutcome::OutcomeUnknown:
        save.messages << UnknownOutcomeText(session.ErrorText());
        break;
    case db::TransactionOutcome::RolledBack:
        // Not even autocommit could be switched off: the session's text tells why.
        if (!ran)
            message = session.ErrorText();
        // If the read itself failed, `message` is empty and the read's error is already in
        // save.messages; the failure suffix then follows it as a line of its own.
        save.messages << message + QStringLiteral(",此次操作失败!");
        break;
    }
    return save;
}

QString UnknownOutcomeText(const QString& serverText)
{
    // The server text goes inside the parentheses, followed by a request to reopen the dialog and
    // check.
    return QStringLiteral("保存时数据库连接中断(%1),无法确认修改是否已保存,请重新打开用户管理核对.")
        .arg(serverText);
}

}  // namespace admin
