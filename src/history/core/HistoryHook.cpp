/*
 * Builds the SQL for change history. Begin and end statements call stored procedures that bracket
 * a change. Per table, an AFTER DELETE and an AFTER UPDATE trigger copy each old row into
 * history_loose unless the session variable @tw_history_permit matches a digest of the secret, the
 * connection, the table and the row's unit (or "*" for the whole table). EnsureTriggers finds data
 * tables that lack either trigger. For each one, InstallTriggers drops the old pair and creates
 * new triggers from the table's current columns and the secret in history_setting. Both do nothing
 * when the database has no history_loose table.
 */
#include "history/core/HistoryHook.h"

#include <QCryptographicHash>
#include <QSysInfo>

#include "db/Schema.h"
#include "db/Session.h"

namespace history {

namespace {

constexpr unsigned kNoSuchProcedure = 1305;  // ER_SP_DOES_NOT_EXIST

// The first 16 hex digits of the MD5 of the name: trigger names have a fixed length, and a given
// table always gets the same names.
QString TriggerHash(const QString& table)
{
    return QString::fromLatin1(QCryptographicHash::hash(table.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

// An empty database leaves the name unqualified, so the session's current database is used.
void Qualify(db::SqlText& sql, const QString& database)
{
    if (!database.isEmpty())
        sql.Ident(database).Fixed(QStringLiteral("."));
}

// The error output is optional; a null pointer discards the text.
void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

// The text the procedures receive as the kind; a value the switch does not name gives an empty
// string.
QString KindCode(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Report:
        return QStringLiteral("report");
    case ChangeKind::Delete:
        return QStringLiteral("delete");
    case ChangeKind::Empty:
        return QStringLiteral("empty");
    case ChangeKind::Restore:
        return QStringLiteral("restore");
    }
    return QString();
}

// Strips one trailing "_school" or "_town", the first that matches: "stats_town" gives "stats",
// and other names stay as they are.
QString HistoryDatabase(const QString& connectionDatabase)
{
    for (const QString& suffix : {QStringLiteral("_school"), QStringLiteral("_town")})
        if (connectionDatabase.endsWith(suffix))
            return connectionDatabase.chopped(suffix.size());
    return connectionDatabase;
}

QString SessionHistoryDatabase(db::Session& session)
{
    db::Result r = session.Query(QStringLiteral("SELECT DATABASE()"));
    // Empty when the query yields no row.
    return r.Next() ? HistoryDatabase(r.Value(0)) : QString();
}

db::SqlText BeginStatement(const db::Session& session, const QString& database, const QString& table,
                           const QString& town, const QString& school, ChangeKind kind, const QString& stamp)
{
    db::SqlText sql(session);
    sql.Fixed(QStringLiteral("CALL "));
    Qualify(sql, database);
    sql.Fixed(QStringLiteral("tarnwell_history_begin('")).Value(table).Fixed(QStringLiteral("',"));
    // Both NULL only when town and school are both empty; a town with an empty school passes '' as
    // the school.
    if (town.isEmpty() && school.isEmpty())
        sql.Fixed(QStringLiteral("NULL,NULL,'"));
    else
        sql.Fixed(QStringLiteral("'")).Value(town).Fixed(QStringLiteral("','")).Value(school).Fixed(QStringLiteral("','"));
    sql.Fixed(KindCode(kind)).Fixed(QStringLiteral("',"));
    // An empty stamp goes as NULL.
    if (stamp.isEmpty())
        sql.Fixed(QStringLiteral("NULL,'"));
    else
        sql.Fixed(QStringLiteral("'")).Value(stamp).Fixed(QStringLiteral("','"));
    sql.Value(QSysInfo::machineHostName()).Fixed(QStringLiteral("')"));
    return sql;
}

db::SqlText EndStatement(const db::Session& session, const QString& database)
{
    db::SqlText sql(session);
    sql.Fixed(QStringLiteral("CALL "));
    Qualify(sql, database);
    sql.Fixed(QStringLiteral("tarnwell_history_end()"));
    return sql;
}

bool HistoryMissing(unsigned errorNumber)
{
    // Only this error number counts as missing history, so callers can tell it from other
    // failures.
    return errorNumber == kNoSuchProcedure;
}

QStringList TriggerNames(const QString& table)
{
    const QString hash = TriggerHash(table);
    return {QStringLiteral("tw_hd_") + hash, QStringLiteral("tw_hu_") + hash};
}

std::vector<db::SqlText> TriggerStatements(const db::Session& session, const QString& table, const QStringList& columns,
                                           const QString& secret)
{
    const QStringList names = TriggerNames(table);
    std::vector<db::SqlText> statements;
    // Two statements, the delete trigger first and then the update trigger, in the order of
    // TriggerNames.
    for (int i = 0; i < 2; ++i) {
        const bool remove = i == 0;
        db::SqlText sql(session);
        sql.Fixed(QStringLiteral("CREATE TRIGGER ")).Ident(names.at(i));
        sql.Fixed(remove ? QStringLiteral(" AFTER DELETE ON ") : QStringLiteral(" AFTER UPDATE ON ")).Ident(table);
        // The permit tarnwell_history_begin gives: a digest of the secret, the connection, the
        // table and the unit (or "*" for the whole table). Nothing is looked up per row.
        auto digest = [&](bool wholeTable) {
            sql.Fixed(QStringLiteral("MD5(CONCAT('")).Value(secret).Fixed(QStringLiteral("', CONNECTION_ID(), 0x1f, '"));
            sql.Value(table).Fixed(QStringLiteral("', 0x1f, "));
            if (wholeTable) {
                sql.Fixed(QStringLiteral("'*', 0x1f, '*'))"));
            } else {
                sql.Fixed(QStringLiteral("IFNULL(OLD.")).Ident(db::kTownColumn).Fixed(QStringLiteral(", ''), 0x1f, IFNULL(OLD."));
                sql.Ident(db::kSchoolColumn).Fixed(QStringLiteral(", '')))"));
            }
        };
        // <=> is null-safe, so an unset permit is simply unequal and the row is recorded. IFNULL
        // makes a row with a NULL unit match a permit given for empty strings.
        sql.Fixed(QStringLiteral(" FOR EACH ROW IF NOT (@tw_history_permit <=> "));
        digest(false);
        sql.Fixed(QStringLiteral(" OR @tw_history_permit <=> "));
        digest(true);
        sql.Fixed(QStringLiteral(") THEN INSERT INTO history_loose (tbl, town, school, op, account, at, cells) VALUES ('"))
            .Value(table)
            .Fixed(QStringLiteral("', OLD."))
            .Ident(db::kTownColumn)
            .Fixed(QStringLiteral(", OLD."))
            .Ident(db::kSchoolColumn)
            .Fixed(remove ? QStringLiteral(", 'D'") : QStringLiteral(", 'U'"))
            .Fixed(QStringLiteral(", USER(), NOW(6), JSON_ARRAY("));
        // The JSON array holds the old values in the order of columns.
        for (int c = 0; c < columns.size(); ++c) {
            if (c)
                sql.Fixed(QStringLiteral(","));
            sql.Fixed(QStringLiteral("OLD.")).Ident(columns.at(c));
        }
        sql.Fixed(QStringLiteral(")); END IF"));
        statements.push_back(std::move(sql));
    }
    return statements;
}

bool HistoryKept(db::Session& session)
{
    db::Result r = session.Query(QStringLiteral(
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'history_loose'"));
    // COUNT comes back as text, hence the comparison with "1".
    return r.Next() && r.Value(0) == QStringLiteral("1");
}

bool DropTriggers(db::Session& session, const QString& table, QString* error)
{
    for (const QString& name : TriggerNames(table)) {
        db::SqlText sql(session);
        sql.Fixed(QStringLiteral("DROP TRIGGER IF EXISTS ")).Ident(name);
        if (!session.Execute(sql)) {
            SetError(error, session.ErrorText());
            return false;
        }
    }
    return true;
}

bool InstallTriggers(db::Session& session, const QString& table, QString* error)
{
    // Success without doing anything when the database keeps no history.
    if (!HistoryKept(session))
        return true;
    db::SqlText probe(session);
    // LIMIT 0 yields the column names without reading any row.
    probe.Fixed(QStringLiteral("SELECT * FROM ")).Ident(table).Fixed(QStringLiteral(" LIMIT 0"));
    db::Result r = session.Query(probe);
    if (!r.IsValid()) {
        SetError(error, session.ErrorText());
        return false;
    }
    QStringList columns = r.FieldNames();
    // id is left out of the recorded cells.
    columns.removeAll(QStringLiteral("id"));
    if (!columns.contains(db::kTownColumn) || !columns.contains(db::kSchoolColumn))
        return true;  // not a data table
    db::Result secret = session.Query(QStringLiteral("SELECT value FROM history_setting WHERE name = 'permit_secret'"));
    if (!secret.Next()) {
        // If the query worked but found no row, the error names the missing setting; otherwise it
        // is the session's error.
        SetError(error, secret.IsValid() ? QStringLiteral("history_setting: permit_secret") : session.ErrorText());
        return false;
    }
    const QString key = secret.Value(0);
    // Dropped first because CREATE TRIGGER fails on an existing name; a failed create leaves the
    // table without that trigger, and EnsureTriggers finds it missing next time.
    if (!DropTriggers(session, table, error))
        return false;
    for (const db::SqlText& sql : TriggerStatements(session, table, columns, key)) {
        // A statement the builder could not form is reported with its own error and is never sent.
        if (!sql.Ok()) {
            SetError(error, sql.Error());
            return false;
        }
        if (!session.Execute(sql)) {
            SetError(error, session.ErrorText());
            return false;
        }
    }
    return true;
}

// Returns how many tables got triggers, 0 when no history is kept, and -1 at the first failure;
// tables handled before the failure keep their new triggers. Candidates are the tables of this
// database named in tablename or tablebak.
int EnsureTriggers(db::Session& session, QString* error)
{
    if (!HistoryKept(session))
        return 0;
    db::Result tables = session.Query(QStringLiteral(
        "SELECT t.TABLE_NAME FROM information_schema.TABLES t WHERE t.TABLE_SCHEMA = DATABASE()"
        " AND t.TABLE_NAME IN (SELECT CONVERT(Name USING utf8mb4) FROM tablename UNION"
        " SELECT CONVERT(tablename USING utf8mb4) FROM tablebak)"));
    if (!tables.IsValid()) {
        SetError(error, session.ErrorText());
        return -1;
    }
    QStringList names;
    while (tables.Next())
        names << tables.Value(0);
    QStringList existing;
    db::Result triggers = session.Query(QStringLiteral(
        "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()"
        " AND TRIGGER_NAME LIKE 'tw\\_h%'"));
    if (!triggers.IsValid()) {
        SetError(error, session.ErrorText());
        return -1;
    }
    while (triggers.Next())
        existing << triggers.Value(0);
    int given = 0;
    for (const QString& table : names) {
        const QStringList wanted = TriggerNames(table);
        // A table with only one of its two triggers gets both again, since InstallTriggers drops
        // the pair first.
        if (existing.contains(wanted.at(0)) && existing.contains(wanted.at(1)))
            continue;
        if (!InstallTriggers(session, table, error))
            return -1;
        ++given;
    }
    return given;
}

}  // namespace history
