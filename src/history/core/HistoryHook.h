#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "db/SqlText.h"

namespace db {
class Session;
}

namespace history {

// What a recorded change is, as history_entry keeps it.
enum class ChangeKind { Report, Delete, Empty, Restore };
QString KindCode(ChangeKind kind);

// The database that holds the history and its routines: the connection's, less the suffix of
// a unit's view database ("tarnwell_school" -> "tarnwell").
QString HistoryDatabase(const QString& connectionDatabase);
// The same for the database `session` (open) is in.
QString SessionHistoryDatabase(db::Session& session);

// The statements a unit of work that replaces or removes a school's rows runs, in its own
// transaction: Begin before its DELETE (it keeps the rows about to be replaced, as the server
// sees them, and lets the unit's own changes through the data table's triggers untold), End
// after its last INSERT, before COMMIT. An empty `town` and `school` stand for the whole table
// (one entry for every school that has rows). `database` qualifies the routines (empty: the
// connection's own); `stamp` is the unit's token (empty: the server makes one).
db::SqlText BeginStatement(const db::Session& session, const QString& database, const QString& table,
                           const QString& town, const QString& school, ChangeKind kind, const QString& stamp);
db::SqlText EndStatement(const db::Session& session, const QString& database);

// Whether a failed Begin failed only because the database predates the history (no routine):
// the unit then goes on unrecorded, as before.
bool HistoryMissing(unsigned errorNumber);

// The data table's two triggers, which log every row removed or changed outside a recorded
// change to history_loose (rows added outside one show in the next change's rows before; a
// trigger on every added row would cost each report more than its history may). `columns` are
// the table's columns, `id` excluded; `secret` is the database's permit secret.
QStringList TriggerNames(const QString& table);
std::vector<db::SqlText> TriggerStatements(const db::Session& session, const QString& table, const QStringList& columns,
                                           const QString& secret);

// Gives `table` its triggers where the database keeps history (anew: a table renamed since
// keeps triggers that still name the old one). True when they stand or nothing is to be done.
bool InstallTriggers(db::Session& session, const QString& table, QString* error = nullptr);
// Removes them (before the table is renamed). True when none is left.
bool DropTriggers(db::Session& session, const QString& table, QString* error = nullptr);
// Every listed or hidden data table without its triggers gets them (an existing county's tables
// after the migration). The number given triggers, or -1 on failure.
int EnsureTriggers(db::Session& session, QString* error = nullptr);

// Whether this database keeps history (the migration has run).
bool HistoryKept(db::Session& session);

}  // namespace history
